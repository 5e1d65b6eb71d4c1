#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analysis_thread.h"
#include "audio/input_pipe.h"
#include "platform/serial_queue.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

void writeTone(InputPipe& p, std::int64_t channels, std::int64_t frames) {
    std::vector<float> d(static_cast<std::size_t>(frames), 0.05f);
    std::vector<const float*> planes(static_cast<std::size_t>(channels), d.data());
    p.write(planes.data(), channels, frames, 1, 1, 0, 0);
}

bool waitUntil(const std::function<bool()>& f, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(AnalysisThread, ThreadNameIsCutToFifteenBytes) {
    EXPECT_EQ(platform::kernelThreadName(AnalysisThread::threadName), "Quorvadel analy");
    EXPECT_EQ(platform::kernelThreadName("quorvadel.demo"), "quorvadel.demo");
    EXPECT_EQ(platform::kernelThreadName("abcdefghijklmn\xC3\xA9"), "abcdefghijklmn");  // no half character
}

// The thread analyses every published block, including publishFinal's, before it ends.
TEST(AnalysisThread, StopAnalysesEverythingPublished) {
    InputPipe pipe;
    auto analysis = std::make_unique<Analysis>();
    analysis->setUp(2, 48000, 2, 0);
    ASSERT_TRUE(pipe.setUp(2, 48000, 512));
    AnalysisThread t;
    EXPECT_TRUE(t.stop(pipe));  // nothing runs
    ASSERT_TRUE(t.start(pipe, *analysis));
    EXPECT_TRUE(t.isRunning());
    for (int i = 0; i < 50; ++i) writeTone(pipe, 2, 512);
    // Too long for the pipe: handed over as lost frames.
    writeTone(pipe, 2, 4096);
    ASSERT_TRUE(t.stop(pipe));
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(pipe.consumedFrames(), 50 * 512);
    EXPECT_EQ(pipe.lostFrames(), 4096);
    EXPECT_EQ(analysis->blocks.load(), 51);
    EXPECT_EQ(analysis->pos.load(), 50 * 512 + 4096);
}

// A hung analysis: stop gives up after 3 s and the thread stays wedged; no new
// thread starts and the pipe refuses to be set up again, until the hung call
// returns and the thread ends by itself.
TEST(AnalysisThread, WedgedThreadBlocksTheNextRunUntilItEnds) {
    InputPipe pipe;
    auto analysis = std::make_unique<Analysis>();
    analysis->setUp(2, 48000, 2, 0);
    ASSERT_TRUE(pipe.setUp(2, 48000, 512));
    AnalysisThread t;
    ASSERT_TRUE(t.start(pipe, *analysis));
    analysis->stallMs = 4500;
    writeTone(pipe, 2, 512);
    ASSERT_TRUE(waitUntil([&] { return analysis->stallMs.load() == 0; }, 2000ms));  // the stall has begun
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.stop(pipe));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 2900ms);
    EXPECT_TRUE(t.wedged());
    EXPECT_TRUE(t.isRunning());
    EXPECT_FALSE(t.start(pipe, *analysis));
    EXPECT_FALSE(t.stop(pipe));
    EXPECT_FALSE(pipe.setUp(2, 48000, 512));
    EXPECT_FALSE(pipe.release());
    EXPECT_EQ(pipe.capacity(), 32768);  // untouched
    const auto ringBefore = analysis->ring.nch();
    EXPECT_FALSE(analysis->setUp(4, 96000, 2, 0));  // would free the ring under the hung call
    EXPECT_EQ(analysis->ring.nch(), ringBefore);
    EXPECT_EQ(analysis->nch, 2);
    ASSERT_TRUE(waitUntil([&] { return !pipe.attached(); }, 5000ms));
    EXPECT_TRUE(t.stop(pipe));
    EXPECT_FALSE(t.wedged());
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(pipe.consumedFrames(), 512);
    ASSERT_TRUE(pipe.setUp(2, 48000, 512));
    ASSERT_TRUE(analysis->setUp(2, 48000, 2, 0));
    ASSERT_TRUE(t.start(pipe, *analysis));
    writeTone(pipe, 2, 512);
    EXPECT_TRUE(t.stop(pipe));
    EXPECT_EQ(pipe.consumedFrames(), 512);
}

// Leaving the program with a thread still wedged: it is detached and its
// storage left alone, never a joinable thread destroyed (which would abort).
TEST(AnalysisThreadDeathTest, ExitWithAWedgedThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto pipe = std::make_unique<InputPipe>();
            auto analysis = std::make_unique<Analysis>();
            analysis->setUp(1, 48000, 1, 0);
            pipe->setUp(1, 48000, 512);
            auto t = std::make_unique<AnalysisThread>();
            t->start(*pipe, *analysis);
            analysis->stallMs = 60000;
            writeTone(*pipe, 1, 512);
            const bool stopped = t->stop(*pipe);
            t.reset();
            pipe.reset();
            // The owner of the analysis leaves it alive for the wedged thread.
            (void)analysis.release();
            std::exit(stopped ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AnalysisThread, RunsOnANamedThread) {
    struct NameSink {
        std::string name;
        void process(const float* const*, std::int64_t, std::int64_t, std::uint64_t, std::uint64_t, std::int64_t,
                     std::int64_t, std::uint64_t) {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            name = buf;
        }
    } sink;
    InputPipe pipe;
    ASSERT_TRUE(pipe.setUp(1, 48000, 64));
    AnalysisThread t;
    ASSERT_TRUE(t.startWith(pipe, sink));
    writeTone(pipe, 1, 64);
    ASSERT_TRUE(t.stop(pipe));
    EXPECT_EQ(sink.name, "Quorvadel analy");
}

} // namespace
} // namespace qv
