// Helpers of the tests that run against a JACK server.
#pragma once

#include "platform/audio/audio_system.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qv::test {

// The tests' own server, also when the test runs without CTest's environment:
// a user's own server is never touched.
inline const bool jackServerNameSet = [] { return setenv("JACK_DEFAULT_SERVER", "quorvadel-test", 0) == 0; }();

// The tests need the server that tools/jack-test-server.sh starts: a missing
// server is a failure, not a skip.
#define QV_REQUIRE_JACK()                                                                              \
    ASSERT_TRUE(::qv::platform::audio::AudioSystem::shared().serverRunning())                          \
        << "no JACK server '" << (std::getenv("JACK_DEFAULT_SERVER") ? std::getenv("JACK_DEFAULT_SERVER") \
                                                                         : "default")                  \
        << "': start one with tools/jack-test-server.sh start"

// True when PipeWire's JACK service (pw-jack) stands in for libjack; its
// version string says so. Tests state where it differs from a JACK server.
inline bool onPipeWire() { return std::strstr(jack_get_version_string(), "PipeWire") != nullptr; }

// The server's buffer size now, read by a client of its own: 256 on the test
// server, PipeWire's quantum (1024 unless asked otherwise) under pw-jack.
inline std::uint32_t serverPeriod() {
    jack_status_t st{};
    jack_client_t* c = jack_client_open("qv-period", JackNoStartServer, &st);
    if (!c) return 0;
    const std::uint32_t n = jack_get_buffer_size(c);
    jack_client_close(c);
    return n;
}

inline std::string uniqueName(const std::string& prefix) {
    static int n = 0;
    return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// Counts calls from another thread and lets the test wait for them.
class Counter {
public:
    void hit() {
        {
            std::lock_guard<std::mutex> g(m_);
            ++n_;
        }
        cv_.notify_all();
    }
    int count() {
        std::lock_guard<std::mutex> g(m_);
        return n_;
    }
    bool waitFor(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return n_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int n_ = 0;
};

// A listener that is removed when the test leaves its scope, however it leaves.
class ScopedListener {
public:
    ScopedListener(platform::audio::ObjectId object, platform::audio::Selector selector,
                   platform::audio::AudioSystem::Listener fn) {
        status_ = platform::audio::AudioSystem::shared().addListener(object, selector, std::move(fn), id_);
    }
    ~ScopedListener() {
        if (status_ == platform::audio::status::ok) platform::audio::AudioSystem::shared().removeListener(id_);
    }
    ScopedListener(const ScopedListener&) = delete;
    ScopedListener& operator=(const ScopedListener&) = delete;
    platform::audio::Status status() const { return status_; }

private:
    platform::audio::AudioSystem::ListenerId id_ = 0;
    platform::audio::Status status_ = 0;
};

// Waits until `pred` holds, up to `limit`.
template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A dummy-driver server of this test alone; the process's default server
// becomes it, so make it before anything connects. JACK keeps a registry of
// at most 8 server names and reclaims an entry only for the same name, so
// every test uses one fixed name of its own.
class PrivateServer {
public:
    explicit PrivateServer(const std::string& name, int period = 256) : name_("quorvadel-" + name) {
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string p = std::to_string(period);
        const char* argv[] = {"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", p.c_str(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "jackd", &fa, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~PrivateServer() { stop(); }
    // Waits for the server to answer through our layer.
    bool up() {
        if (pid_ <= 0) return false;
        // Wait for the server's socket before our layer tries: libjack leaves
        // threads behind when it opens a client against a half-started server.
        const std::string sock = "/dev/shm/jack_" + name_ + "_" + std::to_string(getuid()) + "_0";
        if (!eventually([&] { return access(sock.c_str(), F_OK) == 0; }, std::chrono::seconds(20))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return eventually([] { return platform::audio::AudioSystem::shared().serverRunning(); },
                          std::chrono::seconds(20));
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        // Clients that outlived the server leave their semaphores behind.
        const std::string prefix = "jack_sem." + std::to_string(getuid()) + "_" + name_ + "_";
        if (DIR* d = opendir("/dev/shm")) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind(prefix, 0) == 0) unlink(("/dev/shm/" + std::string(e->d_name)).c_str());
            closedir(d);
        }
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
};

} // namespace qv::test
