// The CSV log file of a run: folder, name, header, appending, syncing.
#pragma once

#include "findings/text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class LogFile {
public:
    LogFile() = default;
    // Releases an open file without a final flush.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The first usable of the documents and the data folder, each with
    // "/Quorvadel" (made when missing); none when neither can be used.
    static std::optional<std::string> directory();
    // "yyyyMMdd-HHmmss" of the local time.
    static std::string stamp(Date date);
    // "# " lines of a header text: one line per piece of a multi-line text.
    static std::string headerLines(std::string_view text);
    // One "# " line of a comment text; a CR or LF inside becomes a space.
    static std::string commentLine(std::string_view text);

    // Closes any open file and starts a new one; never replaces an existing
    // file. On failure no file is open and failure() tells why.
    void open(const std::vector<std::string>& header);
    // Appends complete lines. Text that could not be written yet is kept and
    // written first by the next write or flush.
    void write(std::string_view text);
    // Syncs to the disk, only when something was written since the last time.
    void flush();
    void close();

    bool isOpen() const noexcept { return fd_ >= 0; }
    bool dirty() const noexcept { return dirty_; }
    const std::optional<std::string>& path() const noexcept { return path_; }
    const std::optional<std::string>& failure() const noexcept { return failure_; }
    std::string name() const;
    std::string folderName() const;

private:
    void fail(int error);
    bool drain();

    int fd_ = -1;
    std::optional<std::string> path_;
    std::optional<std::string> failure_;
    bool dirty_ = false;
    std::string pending_;
};

} // namespace qv
