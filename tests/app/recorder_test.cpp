// Movies of real Qt widget trees, read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/recorder/recorder.h"

namespace {

using qv::Recorder;
namespace fs = std::filesystem;

// ffprobe's view of the video stream, as key=value pairs.
std::map<std::string, std::string> probe(const std::string& path) {
    // -count_frames makes ffprobe decode the whole stream to fill nb_read_frames, hence the long
    // wait. If ffprobe cannot run the map is empty, and looking up a key then gives an empty
    // string that fails the comparison.
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
             QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_name,profile,pix_fmt,width,height,color_range,color_space,color_transfer,"
                            "color_primaries,r_frame_rate,avg_frame_rate,time_base,nb_read_frames,duration"),
             QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), QString::fromStdString(path)});
    p.waitForFinished(120000);
    std::map<std::string, std::string> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const auto eq = line.indexOf('=');
        // Also drops the empty piece that follows the last newline.
        if (eq > 0) out[line.left(eq).toStdString()] = line.mid(eq + 1).trimmed().toStdString();
    }
    return out;
}

// The presentation times of every frame, in seconds.
std::vector<double> frameTimes(const std::string& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("frame=pts_time"), QStringLiteral("-of"),
                                        QStringLiteral("default=noprint_wrappers=1"), QString::fromStdString(path)});
    p.waitForFinished(60000);
    std::vector<double> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("pts_time=")) continue;
        bool ok = false;
        // "pts_time=" has 9 characters. A time that is not a number, such as N/A, is left out, so
        // the caller sees it as a frame too few.
        const double t = line.mid(9).trimmed().toDouble(&ok);
        if (ok) out.push_back(t);
    }
    return out;
}

// The first frame as RGB bytes, decoded with the BT.709 limited-range matrix.
QByteArray firstFrameRgb(const std::string& path) {
    // The matrix and range are named to ffmpeg instead of being left to its guess from the picture
    // size. The output is raw, 3 bytes a pixel with no header or row padding, as pixel() expects.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), QString::fromStdString(path),
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
             QStringLiteral("scale=in_color_matrix=bt709:in_range=tv,format=rgb24"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-")});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

std::string readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened reads as empty, so comparing with known text also shows that
    // the file exists.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

void writeFile(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// A root view whose left half is red and right half blue, both child widgets.
struct TwoColourView {
    // Has to be declared before left and right, whose initialisers take its address as their
    // parent. As the parent it also deletes them, so there is no destructor here.
    QWidget root;
    QWidget* left = new QWidget(&root);
    QWidget* right = new QWidget(&root);
    TwoColourView(int w, int h) {
        root.resize(w, h);
        paint(&root, Qt::black);
        paint(left, QColor(255, 0, 0));
        paint(right, QColor(0, 0, 255));
        left->setGeometry(0, 0, w / 2, h);
        // Takes the rest of the width, so no black column shows at an odd size: 161 is split into
        // 80 and 81.
        right->setGeometry(w / 2, 0, w - w / 2, h);
    }
    static void paint(QWidget* w, const QColor& c) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, c);
        w->setPalette(pal);
        // Without this a child widget does not fill itself with its Window colour, and the black
        // root would show through.
        w->setAutoFillBackground(true);
    }
};

// Different noise in every frame, so the movie grows fast.
class NoiseView final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QImage img(size(), QImage::Format_RGB32);
        // Format_RGB32 uses 4 bytes a pixel, so the rows have no padding and the whole buffer can
        // be filled as one run of 32-bit words.
        auto* bits = reinterpret_cast<quint32*>(img.bits());
        QRandomGenerator::global()->fillRange(bits, static_cast<qsizetype>(img.sizeInBytes() / 4));
        QPainter p(this);
        p.drawImage(0, 0, img);
    }
};

struct Rgb {
    int r, g, b;
};

Rgb pixel(const QByteArray& rgb, int width, int x, int y) {
    // Rows follow each other without gaps: in a picture 320 wide, x 40 and y 20 is pixel 6440 and
    // starts at byte 19320.
    const auto at = static_cast<qsizetype>((y * width + x) * 3);
    // QByteArray holds plain char, which may be signed; without the cast a full channel of 255
    // could read as -1.
    return {static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
            static_cast<unsigned char>(rgb[at + 2])};
}

void expectNear(Rgb got, Rgb want, const char* where) {
    // Conversion to limited-range YUV and lossy coding shift the values slightly, so exact
    // equality would fail.
    constexpr int tolerance = 8;
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

std::string path(const QTemporaryDir& dir, const char* name) { return dir.filePath(QString::fromUtf8(name)).toStdString(); }

// Groups 1 to 4 are the frame count, width, height and drawing time. Group 5 is the optional part
// about refused frames and group 6 its number, so group 5 is unmatched when every frame was taken.
const std::regex summaryShape(R"((\d+) frames of (\d+) × (\d+), (\d+\.\d) ms to draw each(, (\d+) frames refused by the encoder)?)");

// Follows one recording through its whole order of calls: make fixes the size, capture adds frames
// at given times, finish closes the movie and returns the summary, and recordedLine then repeats
// that summary with the path in front.
TEST(Recorder, DemoMovieOfAFullWindowIsH264HighBt709At25FramesASecond) {
    QTemporaryDir dir;
    TwoColourView view(1440, 900);
    const std::string out = path(dir, "m.mp4");
    auto r = Recorder::make(&view.root, out, 25, 2, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width(), 2880);
    EXPECT_EQ(r->height(), 1800);
    for (int k = 0; k < 25; ++k) r->capture(k / 25.0);
    const std::string line = r->finish();

    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, summaryShape)) << line;
    EXPECT_EQ(m[1], "25");
    EXPECT_EQ(m[2], "2880");
    EXPECT_EQ(m[3], "1800");
    EXPECT_FALSE(m[5].matched) << line;
    EXPECT_EQ(r->recordedLine(), "recorded " + out + ": " + line);

    auto info = probe(out);
    EXPECT_EQ(info["codec_name"], "h264");
    EXPECT_EQ(info["profile"], "High");
    EXPECT_EQ(info["pix_fmt"], "yuv420p");
    EXPECT_EQ(info["width"], "2880");
    EXPECT_EQ(info["height"], "1800");
    EXPECT_EQ(info["color_range"], "tv");
    EXPECT_EQ(info["color_space"], "bt709");
    EXPECT_EQ(info["color_transfer"], "bt709");
    EXPECT_EQ(info["color_primaries"], "bt709");
    EXPECT_EQ(info["r_frame_rate"], "25/1");
    EXPECT_EQ(info["avg_frame_rate"], "25/1");
    // At 600 ticks a second a frame of 1/25 s is exactly 24 ticks, so the times carry no rounding
    // error.
    EXPECT_EQ(info["time_base"], "1/600");
    EXPECT_EQ(info["nb_read_frames"], "25");
    // The last frame starts at 0.96 s and must itself last 0.04 s; otherwise the movie would end
    // early.
    EXPECT_NEAR(std::stod(info["duration"]), 1.0, 1e-9);
    EXPECT_FALSE(fs::exists(out + ".partial"));
}

// Two pixels per point on a screen of one: the picture is twice the size and
// filled edge to edge; colours keep their channels through BT.709.
TEST(Recorder, TwoPixelsPerPointFillsTheDoubledPictureWithTheRightColours) {
    QTemporaryDir dir;
    TwoColourView view(160, 100);
    const std::string out = path(dir, "c.mp4");
    auto r = Recorder::make(&view.root, out, 25, 2, false);
    ASSERT_TRUE(r);
    r->capture(0);
    ASSERT_EQ(r->finish().rfind("1 frames of 320 × 200, ", 0), 0u);
    const QByteArray rgb = firstFrameRgb(out);
    // Stops the test when ffmpeg gave nothing or a wrong size, since pixel() would then read
    // outside the array.
    ASSERT_EQ(rgb.size(), 320 * 200 * 3);
    // The points keep clear of the seam at x 160, where colour is shared between neighbouring
    // pixels. Those beyond x 160 or y 100 would lie outside the drawn area if the view were
    // painted at one pixel per point.
    expectNear(pixel(rgb, 320, 40, 20), {255, 0, 0}, "left, top");
    expectNear(pixel(rgb, 320, 100, 180), {255, 0, 0}, "left, bottom");
    expectNear(pixel(rgb, 320, 220, 20), {0, 0, 255}, "right, top");
    expectNear(pixel(rgb, 320, 300, 190), {0, 0, 255}, "right, bottom corner");
}

// The movie is yuv420p, which stores colour at half the width and height, so both sides must be
// even. The cut comes after scaling: 161 by 101 at two pixels per point is already 322 by 202 and
// loses nothing, while 1441 by 901 at one becomes 1440 by 900.
TEST(Recorder, OddSizesAreCutByOnePixel) {
    struct Case {
        int w, h;
        std::int64_t ppp;
        int movieW, movieH;
    };
    const Case cases[] = {{1441, 901, 1, 1440, 900}, {321, 200, 1, 320, 200}, {320, 201, 1, 320, 200},
                          {161, 101, 2, 322, 202}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        TwoColourView view(c.w, c.h);
        const std::string out = path(dir, "odd.mp4");
        auto r = Recorder::make(&view.root, out, 25, c.ppp, true);
        ASSERT_TRUE(r) << c.w << "x" << c.h;
        EXPECT_EQ(r->width(), c.movieW);
        EXPECT_EQ(r->height(), c.movieH);
        r->capture(0);
        r->capture(0.04);
        const std::string line = r->finish();
        const std::string size = std::to_string(c.movieW) + " × " + std::to_string(c.movieH);
        EXPECT_EQ(line.rfind("2 frames of " + size + ", ", 0), 0u) << line;
        auto info = probe(out);
        EXPECT_EQ(info["width"], std::to_string(c.movieW));
        EXPECT_EQ(info["height"], std::to_string(c.movieH));
        EXPECT_EQ(info["nb_read_frames"], "2");
    }
}

// Whatever is at PATH and is not a regular file stays as it was, and no
// partial file is left beside it.
TEST(Recorder, RefusesWhatIsNoRegularFileAndLeavesItAsItWas) {
    QTemporaryDir dir;
    TwoColourView view(64, 48);
    const std::string folder = path(dir, "folder.mp4");
    fs::create_directory(folder);
    writeFile(folder + "/inside.txt", "kept");
    const std::string fifo = path(dir, "pipe.mp4");
    // Opening a pipe for writing normally waits for a reader, and there is none here, so a
    // recorder that simply opened the path could hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linkToFolder = path(dir, "link.mp4");
    fs::create_directory_symlink(folder, linkToFolder);

    // The list also has a link that leads to a folder, a path whose parent does not exist, a
    // device and an empty path. make has to give nothing for each of them.
    for (const std::string& bad : {folder, fifo, linkToFolder, std::string("/none/x.mp4"), std::string("/dev/null"),
                                   std::string()}) {
        EXPECT_FALSE(Recorder::make(&view.root, bad, 25, 1, false)) << bad;
        EXPECT_FALSE(fs::exists(bad + ".partial")) << bad;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(readAll(folder + "/inside.txt"), "kept");
    // One entry means that inside.txt is still alone, with no movie or temporary file put into the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(linkToFolder));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // The missing parent folder must not have been created on the way.
    EXPECT_FALSE(fs::exists("/none"));
}

// An older movie at PATH stays whole until the new one is complete.
TEST(Recorder, ReplacesAnOlderFileOnlyWhenTheMovieIsComplete) {
    QTemporaryDir dir;
    TwoColourView view(64, 48);
    const std::string out = path(dir, "old.mp4");
    writeFile(out, "an older movie");
    {
        // The inner scope matters: the recorder is destroyed at its end without finish, and the
        // checks after it look at what that leaves on disk.
        auto dropped = Recorder::make(&view.root, out, 25, 1, false);
        ASSERT_TRUE(dropped);
        dropped->capture(0);
        // Given up without finishing: nothing replaced, nothing left behind.
    }
    EXPECT_EQ(readAll(out), "an older movie");
    EXPECT_FALSE(fs::exists(out + ".partial"));

    auto r = Recorder::make(&view.root, out, 25, 1, false);
    ASSERT_TRUE(r);
    for (int k = 0; k < 5; ++k) r->capture(k / 25.0);
    // Before finish both files exist side by side: the old movie under its own name and the new
    // one growing as .partial. finish then puts the new one in its place.
    EXPECT_EQ(readAll(out), "an older movie");
    EXPECT_TRUE(fs::exists(out + ".partial"));
    EXPECT_EQ(r->finish().rfind("5 frames of 64 × 48, ", 0), 0u);
    EXPECT_FALSE(fs::exists(out + ".partial"));
    EXPECT_EQ(probe(out)["nb_read_frames"], "5");
}

// Renaming a finished file onto the link would replace the link itself and leave the target old,
// so the movie has to go to the path the link leads to.
TEST(Recorder, ASymbolicLinkStaysAndItsFileGetsTheMovie) {
    QTemporaryDir dir;
    TwoColourView view(64, 48);
    const std::string target = path(dir, "target.mp4");
    const std::string link = path(dir, "link.mp4");
    writeFile(target, "old");
    fs::create_symlink(target, link);
    auto r = Recorder::make(&view.root, link, 25, 1, false);
    ASSERT_TRUE(r);
    r->capture(0);
    EXPECT_EQ(r->finish().rfind("1 frames of ", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(link));
    // Read through the target's own name, which shows that the movie is there and not in a
    // separate file.
    EXPECT_EQ(probe(target)["nb_read_frames"], "1");
}

// The file system refuses the movie midway (the file-size limit): the line
// says so with the summary, and the older movie at PATH is untouched.
TEST(Recorder, AMovieThatFailsMidwayLeavesTheOlderFileAsItWas) {
    // Noise hardly compresses, so 50 frames soon pass the limit of 102400 bytes set below.
    QTemporaryDir dir;
    NoiseView view;
    view.resize(320, 240);
    const std::string out = path(dir, "fail.mp4");
    writeFile(out, "an older movie");
    auto r = Recorder::make(&view, out, 25, 1, false);
    ASSERT_TRUE(r);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with an error instead, whose text is the "File too large" expected below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so that it can be raised again afterwards. It applies to the
    // whole process, so the recorder is made first and the limit covers just capture and finish.
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int k = 0; k < 50; ++k) r->capture(k / 25.0);
    const std::string line = r->finish();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are put back before the checks, because a failed ASSERT returns at once
    // and later tests would run under the small limit.
    std::signal(SIGXFSZ, oldHandler);

    const std::string head = "FAILED: File too large — ";
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    std::smatch m;
    const std::string rest = line.substr(head.size());
    ASSERT_TRUE(std::regex_match(rest, m, summaryShape)) << line;
    EXPECT_GT(r->dropped(), 0);
    EXPECT_EQ(m[6], std::to_string(r->dropped()));
    // Each of the 50 captures is counted exactly once, either as a frame or as dropped.
    EXPECT_EQ(r->frames() + r->dropped(), 50);
    EXPECT_EQ(readAll(out), "an older movie");
    EXPECT_FALSE(fs::exists(out + ".partial"));
}

// A time that does not come after the last frame's is refused and named.
TEST(Recorder, FramesAtTimesThatDoNotAdvanceAreRefusedAndCounted) {
    QTemporaryDir dir;
    TwoColourView view(64, 48);
    const std::string out = path(dir, "r.mp4");
    auto r = Recorder::make(&view.root, out, 25, 1, false);
    ASSERT_TRUE(r);
    // Accepted are 0.0 and 0.04, which is tick 24. Refused are the second 0.0, the step back to
    // 0.02, the NaN, and 0.0408, which is 24.48 ticks and rounds to 24 again: two frames and four
    // refusals.
    r->capture(0.0);
    r->capture(0.0);
    r->capture(0.04);
    r->capture(0.02);
    r->capture(std::numeric_limits<double>::quiet_NaN());
    // Within 1/1200 s of the last frame it rounds to the same 1/600 s tick.
    r->capture(0.04 + 0.0008);
    const std::string line = r->finish();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, summaryShape)) << line;
    EXPECT_EQ(m[1], "2");
    EXPECT_EQ(m[6], "4");
    EXPECT_EQ(probe(out)["nb_read_frames"], "2");
}

// A movie without frames is not a failure: the line has its usual form with no FAILED in front,
// and the average, which would divide by the frame count, is given as 0.0.
TEST(Recorder, NoFrameGivesZeroMillisecondsNotADivisionByZero) {
    QTemporaryDir dir;
    TwoColourView view(64, 48);
    auto r = Recorder::make(&view.root, path(dir, "empty.mp4"), 25, 2, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->finish(), "0 frames of 128 × 96, 0.0 ms to draw each");
}

TEST(Recorder, WallClockFramesAreStampedWithTheTimeSinceTheRecorderWasMade) {
    QTemporaryDir dir;
    TwoColourView view(64, 48);
    const std::string out = path(dir, "live.mp4");
    auto r = Recorder::make(&view.root, out, 25, 1, true);
    ASSERT_TRUE(r);
    // Waiting before the first frame tells the two possible starting points apart: counted from
    // make the first time is at least 0.3 s, counted from the first capture it would be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int k = 0; k < 3; ++k) {
        // Without an argument the frame is stamped from the running clock, not with a time chosen
        // by the test.
        r->capture();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::string called;
    // The callback must have run by the time finish returns, and with the same text that finish
    // returns.
    const std::string line = r->finish([&](const std::string& s) { called = s; });
    EXPECT_EQ(called, line);
    EXPECT_EQ(line.rfind("3 frames of 64 × 48, ", 0), 0u) << line;
    const auto times = frameTimes(out);
    ASSERT_EQ(times.size(), 3u);
    // Times are whole ticks of 1/600 s.
    constexpr double tick = 1.0 / 600;
    // Only lower bounds are checked, because a sleep can last longer than asked on a busy machine
    // but not shorter. Rounding moves each time by up to half a tick, so a difference of two can
    // be short by one whole tick.
    EXPECT_GE(times[0], 0.3 - tick);
    EXPECT_GE(times[1] - times[0], 0.04 - tick);
    EXPECT_GE(times[2] - times[1], 0.04 - tick);
}

}  // namespace
