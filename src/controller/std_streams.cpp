/*
 * Writes strings to stdout and stderr by byte count, so an embedded zero byte does not end the
 * output early.
 */
#include "controller/std_streams.h"

#include <cstdio>

namespace qv {

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void writeErrLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qv
