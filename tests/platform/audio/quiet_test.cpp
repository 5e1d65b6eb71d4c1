// Nothing of libjack reaches standard error, with no server to talk to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ProbeRun {
    int status = -1;
    std::string err;
};

ProbeRun probe(const char* mode) {
    ProbeRun r;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {QV_PROBE, mode, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QV_PROBE, &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    if (spawned == 0) {
        char buf[512];
        for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    ::close(p[0]);
    return r;
}

TEST(Quiet, NothingOfLibjackReachesStandardError) {
    ASSERT_EQ(setenv("JACK_NO_START_SERVER", "1", 1), 0);
    // libjack left to itself complains: the probe's environment provokes it.
    const ProbeRun raw = probe("raw");
    ASSERT_EQ(raw.status, 0);
    ASSERT_NE(raw.err, "");
    // Through our layer: units, queries, a client of our own and the retries.
    const ProbeRun ours = probe("layer");
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.err, "");
}

} // namespace
