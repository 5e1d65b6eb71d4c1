#include "findings/log.h"
#include "findings/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole content of a regular file as UTF-8 text; none when it cannot be
// read or is not valid UTF-8.
std::optional<std::string> readText(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    if (!qv::isValidUtf8(text)) return std::nullopt;
    // A byte-order mark is not part of the text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

bool writeAll(std::FILE* f, const std::string& s) {
    return std::fwrite(s.data(), 1, s.size(), f) == s.size() && std::fflush(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report") != 0) continue;
        if (i + 1 < argc) {
            if (const auto text = readText(argv[i + 1])) {
                return writeAll(stdout, qv::Log::reportFromCSV(*text)) ? 0 : 1;
            }
        }
        std::fputs("--report: give the path of a csv log\n", stderr);
        return 2;
    }
    std::fputs("quorvadel: only --report <csv log> is available in this build\n", stderr);
    return 2;
}
