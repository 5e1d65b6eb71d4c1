/*
 * Runs the program under test in a controlled environment and collects its output and exit status.
 * runProgram takes a new home from freshFolder, spawns the child with both outputs on pipes,
 * drains them until both reach end of file, then reaps the child. One poll loop serves both pipes,
 * so a child that fills one cannot block while the parent waits on the other. readFile gives an
 * empty string for a file that cannot be opened.
 */
#include "tests/app/cli_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qv::test {

std::string freshFolder(const std::string& name) {
    // The process id in the base name keeps parallel test processes apart; this counter keeps
    // repeated calls with the same name apart, as in home-0 and home-1.
    static std::atomic<int> serial{0};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-cli-" + std::to_string(::getpid());
    ::mkdir(base.c_str(), 0700);
    const std::string path = base + "/" + name + "-" + std::to_string(serial++);
    ::mkdir(path.c_str(), 0700);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

ProgramRun runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra,
               double timeoutSeconds) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    const std::string home = freshFolder("home");
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/config";
    env["XDG_DOCUMENTS_DIR"] = home + "/Documents";
    env["XDG_DATA_HOME"] = home + "/data";
    env["QT_QPA_PLATFORM"] = "offscreen";
    env.erase("QUORVADEL_DEBUG");
    // Applied last, so a test can override even the folders and platform set above.
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers refer into envText, which must be complete before this loop and outlive the
    // spawn; argv depends on argText in the same way.
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{QV_PROGRAM};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argText) argv.push_back(s.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies on 1 and 2 lose the close-on-exec flag, while the original pipe descriptors close
    // at exec.
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // After the deadline left can be negative, which poll would take as no time limit, so the
        // wait is at least 100 ms.
        if (::poll(fds, 2, std::max(left, 100)) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can still be drained.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace qv::test
