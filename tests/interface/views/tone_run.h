// A run of the real analysis fed block by block from the real generator;
// only the first `fed` channels get audio.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/analysis.h"
#include "audio/generator.h"

namespace qv::viewtest {

inline constexpr double sr = 48000;

struct ToneRun {
    std::shared_ptr<Analysis> a = std::make_shared<Analysis>();
    Generator g;
    std::int64_t fed;
    std::int64_t block;
    std::uint64_t host = 1'000'000'000;
    std::vector<std::vector<float>> planes;
    std::vector<float*> ptrs;

    // Every channel fed, in blocks of 512 frames.
    ToneRun(std::int64_t channels, double level) : ToneRun(channels, channels, level, 512) {}
    ToneRun(std::int64_t channels, std::int64_t fedChannels, double level, std::int64_t blockFrames = 512)
        : fed(fedChannels), block(blockFrames) {
        a->outLevel = level;
        a->fedChannels = fedChannels;
        a->setUp(channels, sr, 30, 0);
        g.level = level;
        g.restart(sr, fedChannels);
        planes.assign(static_cast<std::size_t>(fedChannels), std::vector<float>(static_cast<std::size_t>(block)));
        for (auto& p : planes) ptrs.push_back(p.data());
    }
    void play(std::int64_t blocks) {
        for (std::int64_t b = 0; b < blocks; ++b) {
            g.fill(ptrs.data(), fed, block);
            a->process(ptrs.data(), fed, block, host, host, 0, 0, 0);
            host += static_cast<std::uint64_t>(static_cast<double>(block) * 1e9 / sr);
        }
    }
    // A capture gap: the device lost that many frames before the next block.
    void drop(std::int64_t frames) {
        g.skip(frames);
        a->process(ptrs.data(), fed, 0, host, host, frames, 0, 0);
        host += static_cast<std::uint64_t>(static_cast<double>(frames) * 1e9 / sr);
    }
};

}  // namespace qv::viewtest
