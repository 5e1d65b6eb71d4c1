/*
 * Keeps a run's CSV log on disk through one descriptor opened for appending. Opening builds the
 * whole head in a temporary file, gives it a free name and reopens it under that name. Rows go
 * straight to the descriptor unless earlier text still waits in pending_, which has to go first.
 * Flushing sends what waits and then syncs, and closing flushes before it releases the descriptor.
 * Write and sync errors don't close the file; the first one is kept in failure_ until the next
 * open.
 */
#include "findings/log_file.h"

#include "findings/c_format.h"
#include "findings/log.h"
#include "platform/folders.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

namespace {

// Limits the memory used by waiting text to 64 MiB while writes keep failing.
constexpr std::size_t maxPending = 64u << 20;

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of s; returns the bytes written and sets error on failure.
std::size_t writeAll(int fd, std::string_view s, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < s.size()) {
        // One call may take only part of the data, so the loop goes on from done.
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A result of 0 sets no errno and could repeat forever, so it is reported as EIO.
            error = n < 0 ? errno : EIO;
            break;
        }
    }
    return done;
}

std::string describe(int error) { return std::generic_category().message(error); }

} // namespace

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> LogFile::directory() {
    for (auto base : {platform::documentsFolder(), platform::dataFolder()}) {
        if (!base) continue;
        const std::string dir = *base + "/Quorvadel";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir, ec)) continue;
        // Creating a folder that already exists succeeds even when it is read-only, hence this
        // check. Adding files needs both write and search permission.
        if (::access(dir.c_str(), W_OK | X_OK) == 0) return dir;
    }
    return std::nullopt;
}

std::string LogFile::stamp(Date date) {
    const LocalTime t = localTime(date);
    return formatC("%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string LogFile::headerLines(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find('\n', from);
        std::string_view piece = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        // "a\r\nb" becomes "# a" and "# b". A text that ends in a line feed gives one more, empty
        // comment line.
        out += commentLine(piece);
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

std::string LogFile::commentLine(std::string_view text) {
    std::string out = "# ";
    for (const char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
    return out;
}

void LogFile::fail(int error) {
    // Later errors are dropped, so the message names the first cause and not its repeats.
    if (!failure_) failure_ = (path_ ? name() + ": " : std::string()) + describe(error);
}

void LogFile::open(const std::vector<std::string>& header) {
    // Close before the reset: the final flush of the old file can record a failure, which must not
    // be taken for one of the new file.
    close();
    failure_.reset();
    const auto dir = directory();
    if (!dir) {
        failure_ = "no writable folder for the log file";
        return;
    }
    std::string head;
    for (const std::string& line : header) head += headerLines(line);
    head += Log::csvHeader;

    const std::string base = *dir + "/Quorvadel-" + stamp(std::chrono::system_clock::now());
    auto failWith = [&](int error, const std::string& what) {
        // Without this, name() would go on giving the previous file.
        path_.reset();
        failure_ = baseName(what) + ": " + describe(error);
    };

    // The head goes to a temporary file first, so a log never shows half a head.
    std::string temp = *dir + "/.Quorvadel-XXXXXX";
    // mkostemp replaces the Xs in temp itself, so temp holds the real name from here on. The file
    // lies in the target's folder because a hard link can't cross file systems.
    const int tfd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (tfd < 0) {
        failWith(errno, base + ".csv");
        return;
    }
    int error = 0;
    writeAll(tfd, head, error);
    // The head is synced before it gets its final name, so the name doesn't appear ahead of the
    // data.
    if (!error && ::fsync(tfd) != 0) error = errno;
    ::close(tfd);
    if (error) {
        ::unlink(temp.c_str());
        failWith(error, base + ".csv");
        return;
    }

    // Move it into place under a name no file has yet: "-2", "-3" … for runs
    // opened within one second.
    std::string target;
    for (int n = 1; n <= 10000; ++n) {
        target = base;
        if (n > 1) target.append("-").append(decimal(n));
        target += ".csv";
        // link fails with EEXIST when the name is taken, where a rename would replace the other
        // log. A second run in the same second thus gets "-2.csv".
        if (::link(temp.c_str(), target.c_str()) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error == EEXIST) continue;
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV) {
            // A file system without hard links: create the name exclusively.
            const int xfd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (xfd < 0) {
                error = errno;
                if (error == EEXIST) continue;
                break;
            }
            // Here the head is written under the final name, so an error has to remove the file
            // again.
            writeAll(xfd, head, error);
            ::close(xfd);
            if (error) ::unlink(target.c_str());
        }
        // Other errors don't depend on the name, so further numbers wouldn't help.
        break;
    }
    ::unlink(temp.c_str());
    // After 10000 taken names error is still EEXIST and is reported here.
    if (error) {
        failWith(error, target);
        return;
    }

    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        failWith(errno, target);
        return;
    }
    // State is set only after the last step that can fail, so a failed open leaves isOpen() false.
    fd_ = fd;
    path_ = target;
    dirty_ = false;
    pending_.clear();
}

bool LogFile::drain() {
    if (pending_.empty()) return true;
    int error = 0;
    const std::size_t done = writeAll(fd_, pending_, error);
    if (done > 0) dirty_ = true;
    // Only the bytes written are removed. If a write stops inside a row, the rest of that row goes
    // out first next time.
    pending_.erase(0, done);
    if (error) {
        fail(error);
        return false;
    }
    return true;
}

void LogFile::write(std::string_view text) {
    if (fd_ < 0 || text.empty()) return;
    // Text that would take the waiting part over the limit is dropped, and what already waits is
    // kept.
    if (!pending_.empty()) {
        // Keep the order of the rows: what is waiting goes first.
        if (pending_.size() + text.size() <= maxPending) pending_.append(text);
        drain();
        return;
    }
    int error = 0;
    const std::size_t done = writeAll(fd_, text, error);
    if (done > 0) dirty_ = true;
    if (error) {
        fail(error);
        // After 30 of 100 bytes, the last 70 wait for the next write or flush.
        if (text.size() - done <= maxPending) pending_.assign(text.substr(done));
    }
}

void LogFile::flush() {
    if (fd_ < 0) return;
    drain();
    if (!dirty_) return;
    dirty_ = false;
    // EINVAL: a file that cannot be synchronised (not a disk file).
    if (::fdatasync(fd_) != 0 && errno != EINVAL) fail(errno);
}

void LogFile::close() {
    flush();
    if (fd_ >= 0) ::close(fd_);
    // path_ stays set, so name() and folderName() still work for a closed log.
    fd_ = -1;
    pending_.clear();
    dirty_ = false;
}

std::string LogFile::name() const { return path_ ? baseName(*path_) : std::string(); }

std::string LogFile::folderName() const {
    // The documents folder goes by its own name (a translated desktop calls it
    // otherwise); the data folder by its path below the home folder.
    const auto docs = platform::documentsFolder();
    // Before a file has been opened, this names the documents folder.
    if (!path_) return (docs ? baseName(*docs) : std::string("Documents")) + "/Quorvadel";
    const std::string dir = fs::path(*path_).parent_path().string();
    if (docs && dir == *docs + "/Quorvadel") return baseName(*docs) + "/Quorvadel";
    const auto data = platform::dataFolder();
    if (!(data && dir == *data + "/Quorvadel") && path_->find("/Documents/") != std::string::npos)
        return "Documents/Quorvadel"; // the folders have moved since the file was opened
    const auto home = platform::homeFolder();
    if (home) {
        const fs::path rel = fs::path(dir).lexically_normal().lexically_relative(fs::path(*home).lexically_normal());
        // A path that starts with ".." lies outside the home folder, and the full path is returned
        // instead.
        if (!rel.empty() && *rel.begin() != "..") return rel.string();
    }
    return dir;
}

} // namespace qv
