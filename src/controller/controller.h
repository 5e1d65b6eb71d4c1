// The one object behind the main window: it owns the engines, the findings
// log, the log file, the stored preferences, every view and every control.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analysis_thread.h"
#include "audio/cycle_share.h"
#include "audio/demo_source.h"
#include "audio/device.h"
#include "audio/device_watcher.h"
#include "audio/input.h"
#include "audio/input_pipe.h"
#include "audio/output.h"
#include "audio/test_signal.h"
#include "controller/held.h"
#include "findings/entry.h"
#include "findings/fault.h"
#include "findings/log.h"
#include "findings/log_file.h"
#include "interface/palette.h"
#include "interface/round_trip_figures.h"
#include "platform/session/sleep_inhibitor.h"
#include "settings/settings.h"

class QScrollArea;

namespace qv {

class ChromeButton;
class CountsView;
class DelayStripView;
class FlippedView;
class HeaderView;
class LanesView;
class LineLabel;
class LogList;
class MainWindow;
class MeterBridgeView;
class RoundTripView;
class SegmentedPopUp;
class SnapshotView;
class ThemedPopUp;
class TimelineView;

class Controller final : public QObject {
    Q_OBJECT
public:
    static constexpr qreal headerRow = 18;
    static constexpr qreal headerHeight = 32;
    static constexpr qreal minimumHeight = 780;
    static constexpr int confirmations = 4;
    static constexpr qreal sensInfoLine = 13;
    static constexpr qreal sensInfoHeight = 94;
    static constexpr qreal minimumWidth = 1080;

    // One direction's reported latency parts, in samples.
    struct Reported {
        std::int64_t buf = 0;
        std::int64_t dev = 0;
        std::int64_t safety = 0;
        std::int64_t stream = 0;
        std::int64_t total() const noexcept { return buf + dev + safety + stream; }
    };

    // The content size of the window in points.
    explicit Controller(QSizeF size);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // ---- Engines and stores
    std::unique_ptr<MainWindow> win;
    Settings settings;
    Output output;
    Input input;
    std::shared_ptr<Analysis> analysis;  // the views hold it weakly
    InputPipe pipe;
    AnalysisThread worker;
    CycleShare cycleShare;
    Log log;
    DeviceWatcher watcher;
    LogFile logFile;

    // ---- Views (children of the window, never replaced)
    FlippedView* root = nullptr;
    FlippedView* left = nullptr;
    FlippedView* centre = nullptr;
    FlippedView* right = nullptr;
    HeaderView* header = nullptr;
    MeterBridgeView* meters = nullptr;
    MeterBridgeView* deltaMeters = nullptr;
    DelayStripView* delayStrip = nullptr;
    bool delayStripShown = false;
    LanesView* lanes = nullptr;
    SnapshotView* snapshotView = nullptr;
    TimelineView* timeline = nullptr;
    CountsView* countsView = nullptr;
    LogList* logList = nullptr;
    QScrollArea* logScroll = nullptr;

    // ---- Controls
    ThemedPopUp* outPopup = nullptr;
    ThemedPopUp* chPopup = nullptr;
    ThemedPopUp* sigPopup = nullptr;
    ThemedPopUp* levelPopup = nullptr;
    ChromeButton* genCheck = nullptr;
    ChromeButton* startButton = nullptr;
    SegmentedPopUp* sensPopup = nullptr;
    ChromeButton* constCheck = nullptr;
    ChromeButton* calButton = nullptr;
    ChromeButton* clearButton = nullptr;
    ChromeButton* reportButton = nullptr;
    ThemedPopUp* windowPopup = nullptr;
    ThemedPopUp* scalePopup = nullptr;
    ChromeButton* freezeButton = nullptr;
    ThemedPopUp* fpsPopup = nullptr;
    LineLabel* statusLabel = nullptr;
    LineLabel* fileLabel = nullptr;
    LineLabel* sensLabel = nullptr;
    LineLabel* sensInfo = nullptr;
    RoundTripView* roundTripView = nullptr;
    std::int64_t roundTripGroups = 0;
    ThemedPopUp* inPopup = nullptr;
    ThemedPopUp* inChPopup = nullptr;
    ThemedPopUp* ratePopup = nullptr;
    ThemedPopUp* bufPopup = nullptr;
    LineLabel* inInfo = nullptr;
    LineLabel* measInfo = nullptr;
    QString logNote;
    LineLabel* rowStatus = nullptr;
    LineLabel* rowTitle = nullptr;
    LineLabel* rowInfo = nullptr;

    PaletteColour statusTone() const noexcept { return statusTone_; }
    PaletteColour fileTone() const noexcept { return fileTone_; }
    // Stores the tone and recolours the label at once.
    void setStatusTone(PaletteColour tone);
    void setFileTone(PaletteColour tone);
    // The status line's text and tone in one step.
    void setStatus(const QString& text, PaletteColour tone);

    // ---- Devices and choices
    std::vector<Device> inputs;
    std::vector<Device> outputs;
    std::optional<std::string> logClearedAt;
    std::int64_t clearedAtPos = -1;

    // ---- Run state
    Reported reportedIn;
    Reported reportedOut;
    double latencyToleranceOverride = 0;
    std::string demoName = "Demo source";
    bool recording = false;
    bool demoManual = false;
    std::optional<QString> outChannelsBeforeDemo;
    bool running = false;
    bool starting = false;
    Date startTime;
    std::unique_ptr<DemoSource> demo;
    double lastElapsed = 0;
    std::optional<std::string> stopReason;
    std::optional<std::string> lastEnded;
    bool keepStatus = false;
    std::vector<std::string> runHeader;
    bool runWasDemo = false;
    bool genRun = false;
    std::int64_t rebuildAttempts = 0;
    std::int64_t lastFormatAt = -(std::int64_t{1} << 62);
    std::int64_t runStartPos = 0;
    // The process activity token; none while no test runs.
    std::optional<std::uint64_t> activity;
    // The idle-sleep lock; replaceable so that tests can aim it at a bus of their own.
    std::unique_ptr<platform::SleepInhibitor> sleepAssertion = std::make_unique<platform::SleepInhibitor>();
    // The CSV log this run's own fresh start opened: the only place a report may go.
    std::optional<std::string> runLogPath;

    // ---- Log view state
    std::int64_t snapshotBudget = 0;
    std::int64_t selectedEntry = -1;
    std::int64_t selectedSerial = -1;
    bool followLatest = true;
    std::int64_t shownSerial = -1;
    EntryRows visible;
    std::int64_t drawTick = 0;
    bool logDirty = false;

    // ---- Layout, header row and closing
    void layoutAll();
    void layoutHeaderRow();
    void updateHeaderRow();
    bool mayEnd();
    bool windowShouldClose();

    // ---- Device, rate, buffer and test controls
    void refreshDevices();
    void restoreChoices();
    void refreshInChannels();
    void refreshRateAndBuffer();
    void updateInfo();
    void applyGenerator();
    void applyView();
    // The largest of 16, 8, 4 and 2 whose product with the level's amplitude stays at or below 0.8.
    static double autoGain(double levelDB);
    std::optional<Device> selectedInput() const;
    std::optional<Device> selectedOutput() const;
    std::int64_t inChannels() const;
    std::int64_t outChannels() const;
    TestSignal signal() const;
    double levelDB() const;
    // The stored sensitivity, clamped once to a preset index.
    std::int64_t sensitivity() const;
    // The stored timecode rate when it is 24, 25 or 30, else 25.
    double fps() const;
    // The stored waveform length when it is one of the lanes' lengths, else 10.
    double windowSeconds() const;
    void alertText(const QString& text);

    void outChanged();
    void inChanged();
    void channelsChanged();
    void inChannelsChanged();
    void signalChanged();
    void levelChanged();
    void genChanged();
    void sensitivityChanged();
    void constChanged();
    void windowChanged();
    void scaleChanged();
    void fpsChanged();
    void freeze();
    void rateChanged();
    void bufferChanged();
    void calibrate();
    void clearLog();

    // ---- Styling
    void restyleControls();
    void styleStartButton();
    void styleToggle(ChromeButton* button);
    void styleFreeze();
    void refreshSensInfo();

    // ---- Run lifecycle (run.cpp)
    // How long a failed rebuild waits before it is tried again, in ms.
    static constexpr int rebuildRetryMs = 1000;
    void startStop();
    void start(bool keepLog);
    void restart();
    void startReal(bool keepLog);
    void startDemo(std::int64_t nch, double fast);
    void stopUnits();
    void stop();
    void failedStart(const std::string& message, bool keepLog);
    void systemFinding(Fault kind, const std::string& text, std::int64_t side);
    std::int64_t nowPos() const;
    double elapsed() const;
    bool demoRunning() const noexcept { return running && demo != nullptr; }
    void deviceListChanged();
    void formatChanged(std::uint32_t device, std::uint32_t selector);
    // The analysis switches of a real start (before setUp, no analysis thread running).
    void applyRunSwitches(bool gen, TestSignal sig, double inRate, std::int64_t outUnitChannels, bool same);
    // The keep-log rebuild after a format change of a device in use.
    void rebuild(const std::string& text, std::int64_t side);
    void holdSession();
    void releaseSession();
    // end of run lifecycle

    // ---- Interface tick and status (tick.cpp)
    // The latest round trip measured, when and at which input buffer.
    struct LastRoundTrip {
        RoundTripFigures figures;
        Date at;
        std::int64_t buffer = 0;
    };
    std::optional<LastRoundTrip> lastRoundTrip;
    bool reportedFileFailure = false;
    // When the log file was last synced to the disk.
    std::chrono::steady_clock::time_point lastFileSync{};
    void tick();
    void refreshLog();
    std::vector<Entry> visibleRows() const;
    void selectEntry(std::int64_t index);
    QString timecodeFor(const Entry& entry) const;
    void updateVerdict();
    void updateMeasInfo();
    void show();
    // end of interface tick

    // ---- Findings to rows, moments, lasting faults, stream jumps
    // Lasting faults under the key kind raw value × 1000 + channel + 1.
    static std::int64_t stickyKey(std::int32_t kindRaw, std::int64_t channel) noexcept;
    std::map<std::int64_t, StickyFault> sticky;
    std::map<std::int64_t, std::int64_t> candidates;
    std::map<std::int64_t, std::int64_t> decay;
    // Analysis position before which lasting faults are not ended.
    std::int64_t stickyGraceUntil = 0;
    std::vector<HeldFinding> held;
    std::vector<RawFinding> heldDrops;
    std::vector<HeldDead> heldDead;
    std::vector<SnapshotRequest> pendingSnapshots;

    void drainFindings();
    // The CSV row of the newest log entry, when "writeLog" is on.
    void writeLast();
    // The wall-clock date of an input position (date(forSample:)).
    Date date(std::int64_t forSample) const;
    void flushAllHeld();
    void expireSticky();
    void flushLatency(const std::vector<LatencyReport>& batch);
    void flushHeld(bool force);
    void emitMoment(Fault kind, const std::vector<RawFinding>& findings);
    static std::string glitchText(const RawFinding& r);
    // The detail of a glitch moment across channels whose strongest finding is a jump.
    std::string streamJumpWords(const std::vector<RawFinding>& findings, const RawFinding& top, bool blame) const;
    // The shift of the stream in `after` against `before`, both fitted with the phase origin at `at`.
    std::optional<std::int64_t> estimateShift(std::pair<std::int64_t, std::int64_t> before,
                                              std::pair<std::int64_t, std::int64_t> after, std::int64_t at,
                                              std::int64_t block) const;
    // Log.add at the date of the row's sample, then its CSV row; false when the log refused it.
    bool addRow(Fault kind, std::int64_t channel, std::int64_t sample, std::string text, LogAddOptions options);
    // The kind's bit in the envelope of one channel, or of every channel for a negative one.
    void markRow(Fault kind, std::int64_t channel, std::int64_t sample);
    // A snapshot request for the newest row, within the run's budget.
    void requestSnapshot(std::int64_t channel, std::int64_t sample, double ms, Fault kind);

    // end of findings to rows

    // ---- Dropouts, output skips, echoes and dead channels (drops.cpp)
    std::vector<HeldSkip> heldSkips;
    std::vector<EchoWindow> echoes;
    void flushDrops(bool force);
    void flushDead(bool force);
    void expectEcho(std::int64_t sample, std::int64_t frames);
    void markDrop(std::int64_t sample);
    // end of dropouts

    // ---- Health watchdog (watchdog.cpp)
    std::int64_t watchedBlocks = -1;
    std::int64_t silentTicks = 0;
    std::optional<Date> stalledSince;
    std::int64_t reportedMissed = 0;
    std::int64_t reportedRewinds = 0;
    bool warnedSlowIn = false;
    bool warnedSlowOut = false;
    bool warnedBacklog = false;
    bool warnedLate = false;
    std::int64_t reportedLost = 0;
    std::optional<BehindEpisode> behindSince;
    Date behindGrew{};
    std::int64_t analysedBlocks = -1;
    std::int64_t stuckTicks = 0;
    std::optional<Date> analysisStuckSince;
    void watchdog();
    void analysisWatch();
    void closeBehind(bool force);
    void addSystemRow(Fault kind, const std::string& text, std::int64_t side);
    // end of watchdog

    // ---- Waveform snapshots (snapshots.cpp)
    // snapshotBudget, followLatest and shownSerial are with the log view state,
    // pendingSnapshots with the findings.
    std::map<std::int64_t, std::int64_t> dropMoments;
    std::map<std::int64_t, std::shared_ptr<const Snapshot>> dropSnapshots;
    void processPendingSnapshots();
    void fillWide(bool force);
    std::optional<Snapshot> withWide(const Snapshot& snapshot) const;
    std::optional<Snapshot> makeSnapshot(std::int64_t channel, std::int64_t sample, std::int64_t length,
                                         double leadFraction = 1.0 / 3.0) const;
    std::int64_t snapshotLength(double ms, Fault kind) const;
    void followLatestIfWanted();
    void showSnapshot(const Entry& entry);
    void showRaw(std::int64_t sample, std::int64_t channel);
    // end of snapshots

    // ---- Report assembly and scripted actions
    // The run's timing maxima, in host-clock ticks unless named otherwise.
    std::uint64_t runMaxIn = 0;
    std::uint64_t runMaxOut = 0;
    std::uint64_t runMaxCycle = 0;
    std::int64_t runLateSpread = -1;
    std::int64_t runReanchors = 0;
    std::int64_t reanchorsBefore = 0;
    double runMaxBacklogMs = 0;
    std::int64_t runLostFrames = 0;
    std::int64_t lostFolded = 0;
    std::int64_t runBlock = 0;

    std::vector<std::string> headerLines() const;
    std::optional<RoundTripFigures> roundTripFigures() const;
    std::string roundTripText(bool longForm, bool compact) const;
    std::vector<std::string> reportHeader(const std::string& status);
    void foldTimings();
    std::vector<std::string> timingLines() const;
    std::string reportText(double duration, const std::vector<std::string>& header) const;
    std::string levelTable() const;
    std::string levelSummary() const;
    // Opens the save panel; its completion is saveReportTo.
    void saveReport();
    // Writes the report to `chosen` (".txt" added unless it ends so) and the
    // CSV beside it under a name no file has yet.
    void saveReportTo(const QString& chosen);
    // "Quorvadel-yyyyMMdd-HHmm.txt" for the present local time.
    static QString proposedReportName();

    // One "--at" action; complaints go to standard error.
    void perform(const std::string& action);
    // Selects the newest visible, not-cleared row whose kind has that code.
    bool pick(const std::string& code);

    // end of report assembly

private:
    void build();
    ThemedPopUp* popup(void (Controller::*action)());
    bool eventFilter(QObject* watched, QEvent* event) override;

    PaletteColour statusTone_ = &Palette::dim;
    PaletteColour fileTone_ = &Palette::faint;
    QTimer* timer = nullptr;
    bool quitConfirmed_ = false;
};

}  // namespace qv
