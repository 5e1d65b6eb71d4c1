/*
 * Runs a drain loop on its own thread and tracks its end through a semaphore. launch() first stops
 * any earlier thread, raises the attached flags and starts the body, which lowers them and
 * releases done when it returns. stop() and the destructor finish the pipe and wait on done for a
 * bounded time, so join() is reached only once the body is over.
 */
#include "analysis/analysis_thread.h"

#include <semaphore>
#include <system_error>
#include <thread>

#include "analysis/analysis.h"
#include "platform/serial_queue.h"

namespace qv {

struct AnalysisThread::Run {
    std::thread thread;
    std::binary_semaphore done{0};
    std::shared_ptr<InputPipe::State> pipe;
};

AnalysisThread::AnalysisThread() = default;

AnalysisThread::~AnalysisThread() {
    if (!run_) return;
    if (!wedged_) {
        run_->pipe->publishFinal();
        run_->pipe->finish();
        if (run_->done.try_acquire_for(stopWait)) {
            run_->thread.join();
            return;
        }
    } else if (run_->done.try_acquire()) {
        run_->thread.join();
        return;
    }
    // Still wedged at the end: the thread may wake up at any time and go on
    // with the pipe's state and this record, so neither is freed.
    run_->thread.detach();
    (void)run_.release();
}

bool AnalysisThread::start(InputPipe& pipe, Analysis& analysis) {
    return startWith(pipe, analysis, &analysis.attached);
}

bool AnalysisThread::launch(InputPipe& pipe, void (*body)(InputPipe::State&, void*), void* sink,
                            std::atomic<bool>* held) {
    if (!stop(pipe)) return false;
    if (held) held->store(true, std::memory_order_release);
    auto run = std::make_unique<Run>();
    run->pipe = pipe.s_;
    run->pipe->attached.store(true, std::memory_order_release);
    Run* r = run.get();
    try {
        // The raw pointer stays valid when run moves into run_, because the Run itself stays at
        // its heap address.
        run->thread = std::thread([r, body, sink, held] {
            platform::setCurrentThreadName(threadName);
            body(*r->pipe, sink);
            if (held) held->store(false, std::memory_order_release);
            r->pipe->attached.store(false, std::memory_order_release);
            // Released after both flags are lowered, so whoever acquires done finds them down.
            r->done.release();
        });
    } catch (const std::system_error&) {
        if (held) held->store(false, std::memory_order_release);
        run->pipe->attached.store(false, std::memory_order_release);
        return false;
    }
    run_ = std::move(run);
    return true;
}

bool AnalysisThread::stop(InputPipe& pipe) {
    (void)pipe;  // the thread's own pipe is the one it drains
    if (!run_) return true;
    if (wedged_) {
        // Polls without waiting, since the stop that timed out has already finished the pipe.
        if (!run_->done.try_acquire()) return false;
        run_->thread.join();
        run_.reset();
        wedged_ = false;
        return true;
    }
    run_->pipe->publishFinal();
    run_->pipe->finish();
    if (!run_->done.try_acquire_for(stopWait)) {
        // run_ is kept, so isRunning() stays true and a later stop() can still join.
        wedged_ = true;
        return false;
    }
    run_->thread.join();
    run_.reset();
    return true;
}

} // namespace qv
