// The application's one delegate: the launch sequence, the menu, the quit
// questions and the automated runs of the command line. Main thread only.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app/options.h"

namespace qv {

class Controller;
class Recorder;
namespace platform {
class WakeWatch;
}

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // args: a copy of the command line, the program's path first. Parses the
    // options (their messages go to standard error).
    explicit AppDelegate(std::vector<std::string> args);
    ~AppDelegate() override;

    const std::vector<std::string> args;
    const Options options;
    std::unique_ptr<Controller> ctrl;
    QPointer<QAction> updateItem;
    QPointer<QAction> updateAutoItem;

    // Steps 3 to 11 of the launch: the runs without a window ended before it.
    void launch();
    void buildMenu();
    void refreshUpdateMenu();
    void about();
    void checkForUpdates();
    void toggleUpdateAuto();
    // The quit that follows the last window's close: the test is stopped and
    // its report written; the settings reach the disk.
    void willTerminate();

    // What the options ask for, in the launch's fixed order.
    void applyOptions();
    void startRuns();
    void shot();
    void pictureStep();
    void stressTest(std::int64_t rounds);
    void record(const std::string& path);

    // Stops the units, closes the JACK clients, syncs the settings and ends
    // the event loop with the status.
    void end(int status);
    bool ended() const { return ended_; }

private:
    void scheduleSteps(double lead);
    void stressRound();
    void demoFrame();
    void recordDone();

    std::int64_t round_ = 0;
    std::int64_t rounds_ = 0;
    std::unique_ptr<Recorder> recorder_;
    std::string recordPath_;
    std::vector<Options::Step> frameSteps_;
    std::size_t nextStep_ = 0;
    std::int64_t frame_ = 0;
    std::int64_t frames_ = 0;
    const void* seenDemo_ = nullptr;
    double demoStart_ = 0;
    std::int64_t demoPos_ = 0;
    QTimer* liveFrames_ = nullptr;
    std::unique_ptr<platform::WakeWatch> wake_;
    bool ended_ = false;
};

// The "--devices" list: two lines per device of the audio system.
std::string deviceListText();

}  // namespace qv
