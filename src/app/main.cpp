#include <QApplication>
#include <QCoreApplication>
#include <QStyleFactory>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/app_delegate.h"
#include "app/dark_palette.h"
#include "app/options.h"
#include "app/quiet_messages.h"
#include "app/update/update_once.h"
#include "controller/std_streams.h"
#include "findings/fault.h"
#include "findings/log.h"
#include "findings/text.h"

namespace {

// The ring's envelope flags hold one bit per kind in 16 bits.
static_assert(qv::faultCount <= 16, "at most 16 kinds of finding");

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

}  // namespace

int main(int argc, char** argv) {
    // Qt takes some arguments for itself: read ours from a copy first.
    const std::vector<std::string> args(argv, argv + argc);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--report") continue;
        if (i + 1 < args.size()) {
            if (const auto text = readText(args[i + 1].c_str())) {
                return writeAll(stdout, qv::Log::reportFromCSV(*text)) ? 0 : 1;
            }
        }
        std::fputs("--report: give the path of a csv log\n", stderr);
        return 2;
    }

    qv::installQuietMessages();
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvadel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvadel"));

    // The runs that need no window and no display.
    const bool devices = qv::hasArgument(args, "--devices");
    const auto updateCheck = qv::updateCheckArgs(args);
    if (devices || updateCheck) {
        qv::Options::parse(args, [](const std::string& line) { qv::writeErrLine(line); });
        QCoreApplication app(argc, argv);
        if (devices) {
            qv::writeOut(qv::deviceListText());
            return 0;
        }
        qv::writeOut(qv::Update::checkOnceLine(updateCheck->feed, updateCheck->version) + "\n");
        return 0;
    }

    // Without a display Qt would abort without a word (its messages are silenced).
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        qv::writeErrLine("quorvadel: no display for the window (set DISPLAY, or QT_QPA_PLATFORM=offscreen)");
        return 2;
    }

    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(qv::darkPalette());

    auto delegate = std::make_unique<qv::AppDelegate>(args);
    QTimer::singleShot(0, delegate.get(), &qv::AppDelegate::launch);
    const int rc = app.exec();
    delegate->willTerminate();
    delegate.reset();
    return rc;
}
