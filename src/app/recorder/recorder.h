// Films one view (the window's root view) into an MP4 movie with H.264 video,
// one frame per capture, and sums up what it wrote in one line at the end.
// The movie is written to PATH + ".partial" and renamed over PATH only once it
// is complete, so a failed recording never touches what was at PATH.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class Recorder {
public:
    // Fixed for every recording.
    static constexpr std::int64_t bitRate = 6'000'000;
    static constexpr int timeScale = 600;

    // No recorder when the picture or the movie cannot be set up: PATH is not a
    // regular file (a directory, a device), PATH cannot be written, the
    // folder does not exist, or the encoder refuses. Nothing at PATH changes.
    // pixelsPerPoint is 1 or 2. realTime says frames come as they happen (a
    // live run); the encoder takes every frame at once in either mode, so a
    // capture never waits and none is skipped for a busy writer.
    static std::unique_ptr<Recorder> make(QWidget* view, const std::string& path, std::int64_t fps,
                                          std::int64_t pixelsPerPoint, bool realTime);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The movie's pixel size: the view's size in points times the pixels per
    // point, an odd width or height cut by one pixel.
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::int64_t frames() const { return frames_; }
    std::int64_t dropped() const { return dropped_; }
    double drawSeconds() const { return drawSeconds_; }

    // Draws the view as it is now and appends it as one frame at t seconds, or
    // without t at the seconds since the recorder was made. A time that does
    // not come after the last accepted frame's is refused (counted in dropped).
    void capture(std::optional<double> t = std::nullopt);

    // Ends the track, finishes the file and moves it to PATH. Returns the
    // summary ("N frames of W × H, X ms to draw each", with the refused frames
    // when there were any), or "FAILED: " + why + " — " + the summary, and
    // calls done (when given) with the same line. Only the first call counts.
    std::string finish(const std::function<void(const std::string&)>& done = {});
    // "recorded " + PATH + ": " + the line of finish(); empty before it.
    const std::string& recordedLine() const { return recordedLine_; }

private:
    struct Codec;
    Recorder() = default;
    bool encode();
    void fail(int averror);
    std::string summary() const;

    QPointer<QWidget> view_;
    QImage rep_;
    std::unique_ptr<Codec> codec_;
    std::chrono::steady_clock::time_point start_;
    std::string path_;
    std::string target_;
    std::string partial_;
    std::string failure_;
    std::string recordedLine_;
    std::int64_t frames_ = 0;
    std::int64_t dropped_ = 0;
    double drawSeconds_ = 0;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t lastPts_ = -1;
    bool finished_ = false;
};

}  // namespace qv
