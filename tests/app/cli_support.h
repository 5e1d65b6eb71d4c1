// Runs the real program as a child process and keeps what it wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qv::test {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when it did not exit normally
};

// A fresh folder under the test's temporary directory.
std::string freshFolder(const std::string& name);

// The program with args under offscreen Qt, with its own fresh config and
// documents folders; extra is added to (or replaces in) the environment.
// Killed after timeoutSeconds.
ProgramRun runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {},
               double timeoutSeconds = 120);

std::string readFile(const std::string& path);

}  // namespace qv::test
