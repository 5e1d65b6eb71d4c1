// Runs the built program and collects what it printed.
#pragma once

#include "tests/findings/test_support.h"

#include <string>
#include <sys/wait.h>
#include <vector>

namespace qv::test {

// The exit code, or 128 plus the signal number when a signal ended the run, with both streams in
// full; -1 stands only until a command has run.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and opens it again: a'b becomes 'a'\''b'.
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command (its program first) with its output kept.
inline Run runCommand(const std::vector<std::string>& command, const TempDir& dir) {
    std::string cmd;
    for (const auto& a : command) cmd.append(cmd.empty() ? "" : " ").append(quoted(a));
    const std::string out = dir / "stdout", err = dir / "stderr";
    // Each run in the same dir overwrites both files, so they are read back before this returns.
    cmd.append(" >").append(quoted(out)).append(" 2>").append(quoted(err)).append(" </dev/null");
    const int raw = std::system(cmd.c_str());
    Run r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

inline Run runProgram(const std::vector<std::string>& args, const TempDir& dir) {
    std::vector<std::string> command{QV_EXE};
    command.insert(command.end(), args.begin(), args.end());
    return runCommand(command, dir);
}

} // namespace qv::test
