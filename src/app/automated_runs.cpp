// The options applied at launch and the runs that need nobody at the screen:
// the picture, the movie, the stress rounds and the scripted steps.
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "app/app_delegate.h"
#include "app/recorder/recorder.h"
#include "controller/controller.h"
#include "controller/main_window.h"
#include "controller/std_streams.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/flipped_view.h"
#include "interface/line_label.h"
#include "interface/segmented_pop_up.h"
#include "interface/snapshot_view.h"
#include "interface/themed_pop_up.h"
#include "saturate.h"

namespace qv {

namespace {

// Seconds before the recorded run starts; the times of scripted steps count from its end.
constexpr double leadIn = 1.5;
constexpr std::int64_t movieFps = 25;

// A delay in whole milliseconds that a timer can hold.
int delayMs(double seconds) {
    // The upper limit gives 2,000,000,000 ms, just under the largest 32-bit int. Negative times
    // become 0, and 0.4 s becomes 400 ms.
    return saturateInt(std::clamp(seconds, 0.0, 2.0e6) * 1000);
}

// Writes to standard error, so that standard output carries only the reports of a run.
void complain(const std::string& text) { writeErrLine(text); }

std::string number(std::int64_t v) { return decimal(v); }

// Leaves the selection alone when no row has exactly this title, so the caller can report the
// value still in use.
bool selectTitle(QComboBox* popup, const QString& title) {
    const int i = popup->findText(title, Qt::MatchExactly);
    if (i < 0) return false;
    popup->setCurrentIndex(i);
    return true;
}

// Finds the first device whose name contains the part, ignoring case; an empty part matches the
// first device. Callers use the index as a popup row, so list and popup must keep the same order.
std::optional<std::size_t> deviceMatching(const std::vector<Device>& list, const std::string& part) {
    const QString wanted = QString::fromStdString(part);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (QString::fromStdString(list[i].name).contains(wanted, Qt::CaseInsensitive)) return i;
    return std::nullopt;
}

}  // namespace

// Puts the options into the controls and then calls the controller's handlers, much as a user
// would. A value that isn't offered is reported and skipped, and the launch goes on. The order
// matters: devices come before channels, rate and buffer, whose choices depend on the device.
void AppDelegate::applyOptions() {
    Controller& c = *ctrl;
    const Options& o = options;
    c.output.gen.invertPulse.store(o.invert);
    c.latencyToleranceOverride = o.latencyTolerance;
    if (o.asName && !o.asName->empty()) c.demoName = *o.asName;
    // A negative number means that the option has nothing to set.
    if (o.signal >= 0) {
        if (o.signal < static_cast<std::int64_t>(allTestSignals.size()))
            c.sigPopup->setCurrentIndex(static_cast<int>(o.signal));
        else
            complain("--signal " + number(o.signal) + ": 0\u2026" + number(allTestSignals.size() - 1) + " only");
    }
    if (o.sens >= 0) {
        if (o.sens > 2) {
            complain("--sens " + number(o.sens) + ": 0, 1 or 2 only");
        } else {
            c.sensPopup->setCurrentIndex(static_cast<int>(o.sens));
            c.sensitivityChanged();
        }
    }
    if (o.level) {
        if (selectTitle(c.levelPopup, QString::number(*o.level) + QStringLiteral(" dBFS")))
            c.levelChanged();
        else
            complain("--level " + number(*o.level) + ": not in the menu, using " +
                     number(saturateInt64(std::trunc(c.levelDB()))) + " dBFS");
    }
    // What follows concerns real devices, so a demo ends here.
    if (!o.live) return;
    if (o.inDev) {
        if (const auto i = deviceMatching(c.inputs, *o.inDev)) {
            c.inPopup->setCurrentIndex(static_cast<int>(*i));
            c.inChanged();
        } else {
            // Read after the failed match, so the message names the device that stays selected.
            const auto in = c.selectedInput();
            complain("--in " + *o.inDev + ": no such input device, using " + (in ? in->name : std::string("none")));
        }
    }
    if (o.outDev) {
        if (const auto i = deviceMatching(c.outputs, *o.outDev)) {
            c.outPopup->setCurrentIndex(static_cast<int>(*i));
            c.outChanged();
        } else {
            const auto out = c.selectedOutput();
            complain("--out " + *o.outDev + ": no such output device, using " +
                     (out ? out->name : std::string("none")));
        }
    }
    if (o.monitor) {
        c.genCheck->setChecked(false);
        c.applyGenerator();
    }
    if (o.channels > 0) {
        const QString title = QString::number(o.channels) + QStringLiteral(" channels");
        const int out = c.chPopup->findText(title, Qt::MatchExactly);
        const int in = c.inChPopup->findText(title, Qt::MatchExactly);
        // Both directions must offer the count; otherwise neither is changed.
        if (out >= 0 && in >= 0) {
            c.chPopup->setCurrentIndex(out);
            c.inChPopup->setCurrentIndex(in);
        } else {
            complain("--channels " + number(o.channels) + ": not offered for this device, using " +
                     number(c.outChannels()) + " out / " + number(c.inChannels()) + " in");
        }
    }
    if (o.rate > 0) {
        c.refreshRateAndBuffer();
        // Values below 1000 are taken as kHz: 48 becomes 48000 and 44.1 becomes 44100, while 96000
        // stays as it is.
        const double rate = o.rate < 1000 ? o.rate * 1000 : o.rate;
        int found = -1;
        for (int i = 0; i < c.ratePopup->count() && found < 0; ++i) {
            const QVariant data = c.ratePopup->itemData(i);
            const double offered = data.isValid() ? data.toDouble() : 0;
            // Rates are doubles, so a difference under 1 Hz counts as equal. A row without data
            // stands for 0.
            if (std::fabs(offered - rate) < 1) found = i;
        }
        if (found >= 0) {
            c.ratePopup->setCurrentIndex(found);
            c.rateChanged();
        } else {
            complain("--rate " + number(saturateInt64(std::trunc(rate))) + ": not offered by this device");
        }
    }
    if (o.buffer > 0) {
        if (selectTitle(c.bufPopup, QString::number(o.buffer) + QStringLiteral(" frames")))
            c.bufferChanged();
        else
            complain("--buffer " + number(o.buffer) + ": not offered by this device");
    }
}

// Picks one run. Live stress rounds exclude everything else, and a movie goes before a picture. A
// live recording isn't started here, because record() starts it after its lead-in.
void AppDelegate::startRuns() {
    const Options& o = options;
    if (o.live) {
        if (o.cycles > 0) {
            stressTest(o.cycles);
            return;
        }
        if (!o.record) {
            ctrl->start(false);
            scheduleSteps(0);
        }
    } else if (o.demo > 0 && !o.shot && !o.record) {
        ctrl->startDemo(o.demo, 0);
    }
    if (o.record) record(*o.record);
    else if (o.shot) shot();
}

// Gives each step its own timer, counted from now: a lead of 1.5 and a step at 2 fire after 3500
// ms. The check inside is needed because the delegate, and so its timers, outlive the controller
// after end().
void AppDelegate::scheduleSteps(double lead) {
    for (const Options::Step& step : options.at) {
        QTimer::singleShot(delayMs(lead + step.time), this, [this, action = step.action] {
            if (ctrl && !ended_) ctrl->perform(action);
        });
    }
}

void AppDelegate::shot() {
    if (!options.live) {
        if (!options.at.empty())
            complain("--at: a demo --shot runs faster than real time, so its steps are ignored; use --record or --live");
        ctrl->startDemo(options.demo >= 2 ? options.demo : 1, options.sec);
    }
    // A live picture waits one second beyond the asked time, so 5 gives 6000 ms; a demo gets 400
    // ms.
    QTimer::singleShot(delayMs(options.live ? options.sec + 1 : 0.4), this, &AppDelegate::pictureStep);
}

// Takes the picture, prints the report and ends the run: status 0 on success, 2 if the image can't
// be encoded or written.
void AppDelegate::pictureStep() {
    if (!ctrl || ended_) return;
    Controller& c = *ctrl;
    c.tick();
    c.drainFindings();
    c.flushAllHeld();
    // The second tick lets the window take in what the drain and the flush have just released.
    c.tick();
    if (options.pick) c.pick(*options.pick);
    if (options.zoom) c.snapshotView->zoomTo(*options.zoom);
    c.layoutAll();
    const QImage image = c.root->grab().toImage();
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so a failed encoding never touches the file.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        end(2);
        return;
    }
    const QString path = QString::fromStdString(*options.shot);
    // The target is replaced only by commit(); a failed write leaves an earlier picture in place.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit();
    const std::vector<std::string> header =
        options.live ? c.reportHeader(c.statusLabel->text().toStdString())
                     : std::vector<std::string>{"Source          : " + c.demoName + " (" + number(options.demo) +
                                                " channels, simulated)"};
    // Printed even if the picture wasn't written, and before end(), which destroys the controller
    // behind c.
    writeOut(c.reportText(c.elapsed(), header));
    if (!written) {
        complain("--shot: could not write " + *options.shot);
        end(2);
        return;
    }
    end(0);
}

void AppDelegate::stressTest(std::int64_t rounds) {
    rounds_ = rounds;
    round_ = 0;
    stressRound();
}

// One round per call, chained by timers so that the event loop keeps running: 800 ms after the
// start comes the stop, 300 ms later the next call. With 3 rounds, the fourth call finds round_ at
// 3 and ends the run.
void AppDelegate::stressRound() {
    if (!ctrl || ended_) return;
    if (round_ >= rounds_) {
        writeOut("stress: survived " + number(rounds_) + " start/stop rounds\n");
        end(0);
        return;
    }
    ++round_;
    if (!ctrl->starting) ctrl->start(false);
    QTimer::singleShot(800, this, [this] {
        if (!ctrl || ended_) return;
        // Counted before the stop, so the number covers the running part of the round.
        const std::int64_t entries = ctrl->log.total();
        ctrl->stop();
        writeOut("  round " + number(round_) + ": " + (ctrl->running ? "still running" : "stopped") +
                 "  entries " + number(entries) + "\n");
        QTimer::singleShot(300, this, &AppDelegate::stressRound);
    });
}

// A demo is rendered frame by frame on its own clock, as fast as it goes; a live run is captured
// in real time by a timer. Without a positive length the movie gets 120 seconds after the lead-in.
void AppDelegate::record(const std::string& path) {
    const double length = options.sec > 0 ? options.sec : 120;
    const bool live = options.live;
    recordPath_ = path;
    recorder_ = Recorder::make(ctrl->root, path, movieFps, live ? (options.retina ? 2 : 1) : 2, live);
    if (!recorder_) {
        complain("--record: could not open " + path + " for writing");
        end(2);
        return;
    }
    ctrl->recording = true;
    if (!live) {
        ctrl->demoManual = true;
        // With the default length, 121.5 s at 25 frames a second is 3037.5, cut to 3037 frames.
        frames_ = saturateInt64(std::trunc((leadIn + length) * movieFps));
        frameSteps_ = options.at;
        // demoFrame() walks the steps with a single index, so they must be in time order; stable,
        // so steps of equal time keep their given order.
        std::stable_sort(frameSteps_.begin(), frameSteps_.end(),
                         [](const Options::Step& a, const Options::Step& b) { return a.time < b.time; });
        frame_ = 0;
        QTimer::singleShot(0, this, &AppDelegate::demoFrame);
        return;
    }
    // The movie keeps one size from its first frame to its last.
    ctrl->win->setFixedSize(ctrl->win->size());
    QTimer::singleShot(delayMs(leadIn), this, [this] {
        if (ctrl && !ended_ && !ctrl->starting) ctrl->start(false);
    });
    scheduleSteps(leadIn);
    liveFrames_ = new QTimer(this);
    liveFrames_->setTimerType(Qt::PreciseTimer);
    // 1000 ms / 40 ms makes the 25 frames a second of movieFps; the two must change together.
    liveFrames_->setInterval(40);
    connect(liveFrames_, &QTimer::timeout, this, [this] {
        if (recorder_) recorder_->capture();
    });
    liveFrames_->start();
    QTimer::singleShot(delayMs(leadIn + length), this, &AppDelegate::recordDone);
}

// Renders one frame and queues the next through the event loop. Time comes from the frame number,
// never from the clock, so a slow machine gives the same timing in the movie.
void AppDelegate::demoFrame() {
    if (!ctrl || ended_) return;
    if (frame_ >= frames_) {
        recordDone();
        return;
    }
    Controller& c = *ctrl;
    const std::int64_t k = frame_;
    // 37.5 is cut to 37, so the demo starts on frame 37, at 1.48 s.
    if (k == static_cast<std::int64_t>(leadIn * movieFps)) c.startDemo(options.demo >= 2 ? options.demo : 1, 0);
    const double t = static_cast<double>(k) / movieFps;
    // A step at 2 s is due at 3.5 s of movie time and runs on frame 88 (3.52 s), as frame 87 is
    // still at 3.48 s.
    while (nextStep_ < frameSteps_.size() && frameSteps_[nextStep_].time + leadIn <= t)
        c.perform(frameSteps_[nextStep_++].action);
    // If an action ended the run, c refers to a destroyed controller.
    if (ended_ || !ctrl) return;
    if (c.demo) {
        // A restart makes a new source, which starts from its own position 0.
        if (c.demo.get() != seenDemo_ || c.demo->pos < demoPos_) {
            seenDemo_ = c.demo.get();
            demoStart_ = t;
        }
        // Gets the time since the source was first seen, not the length of one frame: first seen
        // at 1.48 s, it gets 1.0 on frame 62.
        c.demo->advance(t - demoStart_);
        // Kept for the next frame, where a smaller position reveals a restart even if the new
        // source has the old address.
        demoPos_ = c.demo->pos;
    }
    c.tick();
    recorder_->capture(t);
    ++frame_;
    QTimer::singleShot(0, this, &AppDelegate::demoFrame);
}

// Capturing stops before the movie is finished, and the closing line is read before end() releases
// the recorder.
void AppDelegate::recordDone() {
    if (!ctrl || ended_ || !recorder_) return;
    if (liveFrames_) liveFrames_->stop();
    ctrl->stop();
    recorder_->finish();
    complain(recorder_->recordedLine());
    end(0);
}

}  // namespace qv
