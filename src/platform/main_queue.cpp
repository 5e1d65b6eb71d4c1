/*
 * Passes tasks to an installed poster, or holds them in a deque until a poster is set or
 * pumpMain() runs them. One mutex guards both, and tasks and poster are called outside it, so
 * either may post again without deadlock.
 */
#include "platform/main_queue.h"

#include <deque>
#include <mutex>

namespace qv::platform {

namespace {
// Never destroyed: listeners on other threads may still post while the process exits.
struct State {
    std::mutex m;
    MainPoster poster;
    std::deque<std::function<void()>> held;
};
State& state() {
    static State* s = new State;
    return *s;
}
} // namespace

void setMainPoster(MainPoster p) {
    State& s = state();
    std::deque<std::function<void()>> pending;
    {
        std::lock_guard<std::mutex> g(s.m);
        s.poster = std::move(p);
        // Setting an empty poster leaves the held tasks in place.
        if (s.poster) pending.swap(s.held);
    }
    for (auto& t : pending) postToMain(std::move(t));
}

void postToMain(std::function<void()> task) {
    State& s = state();
    MainPoster p;
    {
        std::lock_guard<std::mutex> g(s.m);
        if (!s.poster) {
            s.held.push_back(std::move(task));
            return;
        }
        p = s.poster;
    }
    p(std::move(task));
}

std::size_t pumpMain() {
    State& s = state();
    std::deque<std::function<void()>> run;
    {
        std::lock_guard<std::mutex> g(s.m);
        // Tasks held while these run wait for the next pump.
        run.swap(s.held);
    }
    for (auto& t : run) t();
    return run.size();
}

} // namespace qv::platform
