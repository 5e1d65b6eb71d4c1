// The thread that drains the capture pipe into the analysis. A stop gives it
// 3 s to analyse what the pipe holds; one that does not end in time stays
// recorded as wedged, and no new thread starts beside it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/input_pipe.h"

namespace qv {

class Analysis;

class AnalysisThread {
public:
    static constexpr const char* threadName = "Quorvadel analysis";
    static constexpr std::chrono::milliseconds stopWait{3000};

    AnalysisThread();
    // Stops a running thread; one still wedged is detached and its storage
    // left behind, since freeing it could pull memory from under it.
    ~AnalysisThread();
    AnalysisThread(const AnalysisThread&) = delete;
    AnalysisThread& operator=(const AnalysisThread&) = delete;

    // Main thread. Calls stop() first; false when an earlier thread is still
    // wedged (nothing is started then) or the thread could not be made. The
    // caller checks stop() itself before setting up the pipe and the analysis.
    bool start(InputPipe& pipe, Analysis& analysis);
    // Main thread. True when no analysis thread runs afterwards.
    bool stop(InputPipe& pipe);

    bool isRunning() const noexcept { return run_ != nullptr; }
    bool wedged() const noexcept { return wedged_; }

    // The loop, for any sink with Analysis::process's signature (tests and the
    // benchmark drive it with their own).
    // `held`, when given, is raised for as long as the thread may use the sink.
    template <class Sink>
    bool startWith(InputPipe& pipe, Sink& sink, std::atomic<bool>* held = nullptr);

private:
    struct Run;
    bool launch(InputPipe& pipe, void (*body)(InputPipe::State&, void*), void* sink, std::atomic<bool>* held);
    std::unique_ptr<Run> run_;
    bool wedged_ = false;
};

template <class Sink>
bool AnalysisThread::startWith(InputPipe& pipe, Sink& sink, std::atomic<bool>* held) {
    return launch(
        pipe,
        [](InputPipe::State& s, void* k) {
            Sink& target = *static_cast<Sink*>(k);
            for (;;) {
                const InputPipe::DrainResult r = s.drain(target);
                if (r.blocks > 0) continue;
                if (r.quit) return;
                s.waitForBlocks();
            }
        },
        &sink, held);
}

} // namespace qv
