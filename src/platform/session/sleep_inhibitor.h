// Keeps the machine from idle sleep while a test runs: an inhibitor lock
// from logind, held as the file descriptor logind hands back. Without a
// system bus or logind the run goes on without one. Main thread only; the
// answer arrives through the Qt event loop.
#pragma once

#include <memory>
#include <string>

namespace qv::platform {

class SleepInhibitor {
public:
    // Talks to logind on the system bus.
    SleepInhibitor();
    // Talks to whoever owns logind's name on the bus at `busAddress` (tests).
    explicit SleepInhibitor(std::string busAddress);
    // Releases the lock, also one still being asked for.
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks for an "idle:sleep" lock in "block" mode, without waiting for the
    // answer. Does nothing while a lock is held or asked for.
    void acquire(const std::string& reason);
    // Closes the lock's descriptor; a lock still being asked for is closed
    // as soon as it arrives.
    void release();

    // The lock's descriptor, -1 when none is held (0 is a valid descriptor).
    int descriptor() const;
    bool held() const;
    // An answer to acquire() is still awaited.
    bool pending() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace qv::platform
