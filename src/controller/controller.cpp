/*
 * Builds the main window and wires it up: the constructor creates the views, build() creates the
 * controls and connects them, and the destructor takes the engines down in a fixed order. Control
 * actions call Controller methods without arguments, while events from the log, the device watcher
 * and the views arrive through callbacks set here. One shared Analysis is handed to the meters,
 * the delay strip and the lanes. A 33 ms timer drives tick(), and a resize of the root view drives
 * layoutAll(). Device lists and stored choices are loaded only after build(), because the popups
 * are null until then.
 */
#include "controller/controller.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include "analysis/limits.h"
#include "audio/devices.h"
#include "platform/main_queue.h"
#include "controller/main_window.h"
#include "findings/fault.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/controls.h"
#include "interface/counts_view.h"
#include "interface/delay_strip_view.h"
#include "interface/flipped_view.h"
#include "interface/fonts.h"
#include "interface/header_view.h"
#include "interface/k.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/log_list.h"
#include "interface/meter_bridge_view.h"
#include "interface/round_trip_view.h"
#include "interface/segmented_pop_up.h"
#include "interface/snapshot_view.h"
#include "interface/theme.h"
#include "interface/themed_pop_up.h"
#include "interface/timeline_view.h"
#include "interface/weak_callback.h"

namespace qv {

namespace {

// The size counts only when no font is given. A caller that passes one, as the two mono labels in
// the constructor do, gets exactly that font.
LineLabel* label(const QString& text, qreal size, const QColor& colour, const QFont* font) {
    auto* l = new LineLabel(text);
    l->setLabelFont(font ? font : Fonts::ui(size));
    l->setColour(colour);
    return l;
}

// Adapts a member function to the button's callback and drops the ChromeButton argument, so
// handlers such as startStop() can also be called from elsewhere. The controller is captured as a
// plain pointer and must outlive the button's clicks. NoFocus keeps keyboard focus off the button.
ChromeButton* button(const QString& title, Controller* c, void (Controller::*action)(), bool toggle = false) {
    ChromeButton* b = Controls::button(title, c, [c, action](ChromeButton*) { (c->*action)(); }, toggle);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// Needs a running QCoreApplication, as the poster below uses its instance. Most widgets start
// without a parent; build() attaches them to the column views or to root, and root belongs to the
// window once it is the central widget. From then on Qt deletes them with their parents.
Controller::Controller(QSizeF size) : analysis(std::make_shared<Analysis>()) {
    // Listeners of the audio layer hand their work to the Qt event loop.
    platform::setMainPoster([](std::function<void()> task) {
        // A queued call returns at once and runs the task later on the application's thread, even
        // when posted from that same thread. Its context is the application and not this
        // controller, so a task may still run after the controller is gone.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    });
    // Must be set before build(), which copies it into the timeline as its start.
    startTime = std::chrono::system_clock::now();
    root = new FlippedView;
    left = new FlippedView;
    centre = new FlippedView;
    right = new FlippedView;
    header = new HeaderView;
    meters = new MeterBridgeView;
    deltaMeters = new MeterBridgeView;
    delayStrip = new DelayStripView;
    lanes = new LanesView;
    snapshotView = new SnapshotView;
    timeline = new TimelineView;
    countsView = new CountsView;
    logList = new LogList;
    logScroll = new QScrollArea;
    statusLabel = label(QStringLiteral("ready"), 11, K::dim(), nullptr);
    fileLabel = label(QString(), 9, K::faint(), nullptr);
    sensLabel = label(QStringLiteral("Sensitivity"), 11, K::dim(), nullptr);
    sensInfo = new LineLabel;
    inInfo = label(QStringLiteral("\u2014"), 9.5, Theme::current().text, Fonts::mono(9.5));
    measInfo = label(QStringLiteral("\u2014"), 9.5, Theme::current().text, Fonts::mono(9.5));
    rowStatus = new LineLabel;
    rowTitle = new LineLabel;
    rowInfo = new LineLabel;
    roundTripView = new RoundTripView;

    win = std::make_unique<MainWindow>();
    win->setWindowTitle(QStringLiteral("Quorvadel"));
    QPalette wp = win->palette();
    wp.setColor(QPalette::Window, Theme::current().floor);
    win->setPalette(wp);
    win->setCentralWidget(root);
    root->setMinimumSize(static_cast<int>(minimumWidth), static_cast<int>(minimumHeight));
    win->setContentSize(QSize(static_cast<int>(size.width()), static_cast<int>(size.height())));
    // A plain capture of this is enough here because the controller owns the window.
    win->shouldClose = [this] { return windowShouldClose(); };
    // The popups and buttons are still null at this point, so the filter goes in after the initial
    // sizing and just before build() creates them.
    root->installEventFilter(this);

    build();
    refreshDevices();
    restoreChoices();

    // Only raises a flag, so a burst of log changes costs one assignment each and no view is
    // redrawn from inside the log.
    log.onChange = weakly<>(this, [this] { logDirty = true; });
    // The destructor clears the log and watcher callbacks but not this one, so it relies on the
    // weakly wrapper once the controller is gone.
    Devices::onChange(weakly<>(this, [this] { deviceListChanged(); }));
    watcher.onFormat = weakly<std::uint32_t, std::uint32_t>(
        this, [this](std::uint32_t device, std::uint32_t selector) { formatChanged(device, selector); });

    timer = new QTimer(this);
    // Qt's default coarse timer may stray by about 5 percent. The precise type holds the 33 ms
    // interval, roughly 30 ticks a second.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(33);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    timer->start();
}

// Order matters. The timer stops first so that no tick() starts during teardown, then the log and
// watcher callbacks are detached, then the input, output, watcher and demo stop. The analysis
// thread is stopped after them.
Controller::~Controller() {
    timer->stop();
    log.onChange = nullptr;
    watcher.onFormat = nullptr;
    // JACK clients close before anything they call into goes away.
    input.stop();
    input.setOnAudio(nullptr, nullptr);
    output.stop();
    watcher.stop();
    // Null unless a demo source has been created.
    if (demo) demo->stop();
    if (!worker.stop(pipe)) {
        // A wedged analysis thread may still read the analysis: keep it alive
        // for the rest of the process rather than free memory under it.
        new std::shared_ptr<Analysis>(analysis);
    }
    analysis->anchors.reset();
}

// The action receives no item index, so a handler has to read the choice from the popup itself.
// The popup is returned without a parent, and build() must give it one.
ThemedPopUp* Controller::popup(void (Controller::*action)()) {
    auto* p = new ThemedPopUp;
    p->setFocusPolicy(Qt::NoFocus);
    p->setAction(this, [this, action](int) { (this->*action)(); });
    return p;
}

void Controller::build() {
    left->setParent(root);
    centre->setParent(root);
    right->setParent(root);

    rowStatus->setBreak(LineLabel::Break::tail, 1);
    rowTitle->setBreak(LineLabel::Break::tail, 1);
    rowInfo->setBreak(LineLabel::Break::tail, 1);
    rowTitle->setAlignment(Qt::AlignHCenter);
    rowInfo->setAlignment(Qt::AlignRight);
    // Parented to root after the three columns, which stacks these labels above them, since Qt
    // puts a newly parented widget on top of its siblings.
    for (LineLabel* l : {rowStatus, rowTitle, rowInfo}) l->setParent(root);

    outPopup = popup(&Controller::outChanged);
    chPopup = popup(&Controller::channelsChanged);
    // An item's index is not its channel count: "8 channels" is the fifth entry, index 4.
    for (int n : {1, 2, 4, 6, 8, 12, 16, 24, 32, 40, 48, 56, 64})
        chPopup->addItem(QString::number(n) + QStringLiteral(" channels"));
    sigPopup = popup(&Controller::signalChanged);
    // The length is passed along with the pointer, so the name needs no terminating zero.
    for (TestSignal s : allTestSignals) { const auto n = name(s); sigPopup->addItem(QString::fromUtf8(n.data(), static_cast<int>(n.size()))); }
    levelPopup = popup(&Controller::levelChanged);
    // Decibels relative to full scale: 0 is full amplitude, and -20 is 10^(-20/20) = 0.1 of it.
    for (int db : {0, -3, -6, -10, -12, -14, -18, -20, -24, -30, -40, -50, -60})
        levelPopup->addItem(QString::number(db) + QStringLiteral(" dBFS"));
    genCheck = button(QStringLiteral("Generator on (loopback)"), this, &Controller::genChanged, true);
    startButton = button(QStringLiteral("Start test"), this, &Controller::startStop);
    statusLabel->setBreak(LineLabel::Break::wrap, 3);
    fileLabel->setBreak(LineLabel::Break::middle, 1);
    // Set up by hand because popup() makes only ThemedPopUp objects. Items follow the order of
    // Limits::names, so an item's index is its position in that array.
    sensPopup = new SegmentedPopUp;
    sensPopup->setFocusPolicy(Qt::NoFocus);
    sensPopup->setAction(this, [this](int) { sensitivityChanged(); });
    for (const auto& name : Limits::names) sensPopup->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    constCheck = button(QStringLiteral("Source never pauses"), this, &Controller::constChanged, true);
    calButton = button(QStringLiteral("Calibrate levels"), this, &Controller::calibrate);
    clearButton = button(QStringLiteral("Clear log"), this, &Controller::clearLog);
    reportButton = button(QStringLiteral("Save report\u2026"), this, &Controller::saveReport);
    windowPopup = popup(&Controller::windowChanged);
    for (int s : {1, 2, 5, 10, 20, 30}) windowPopup->addItem(QStringLiteral("Last ") + QString::number(s) + QStringLiteral(" s"));
    scalePopup = popup(&Controller::scaleChanged);
    for (const char* z : {"\u00d71", "\u00d72", "\u00d74", "\u00d78", "\u00d716", "auto"})
        scalePopup->addItem(QStringLiteral("Zoom ") + QString::fromUtf8(z));
    freezeButton = button(QStringLiteral("Freeze display"), this, &Controller::freeze, true);
    fpsPopup = popup(&Controller::fpsChanged);
    for (const char* f : {"24 fps", "25 fps", "30 fps"}) fpsPopup->addItem(QStringLiteral("Timecode ") + QString::fromUtf8(f));

    // The list type is spelled out because the pointers have different classes and no common type
    // could be deduced. The labels made in the constructor get their parent here too.
    for (QWidget* w : std::initializer_list<QWidget*>{
             outPopup, chPopup, sigPopup, levelPopup, genCheck, startButton, statusLabel, fileLabel, sensLabel, sensPopup,
             sensInfo, constCheck, calButton, clearButton, reportButton, windowPopup, scalePopup, freezeButton, fpsPopup})
        w->setParent(left);

    genCheck->setToolTip(QStringLiteral(
        "On: send the test signal out and judge what comes back (loopback). Off: only listen; the output settings "
        "above are not used."));
    constCheck->setToolTip(QStringLiteral(
        "Only without the generator. Switch it off when the source may go quiet on purpose; pauses are then not "
        "logged as gaps or dead channels."));
    sensPopup->setToolTip(QStringLiteral(
        "Shifts every threshold at once. The lines below show where a fault starts at this setting."));
    sensInfo->setToolTip(QStringLiteral(
        "Level: how far a channel may sit from its reference.\n"
        "Noise: the lowest signal-to-noise ratio of the tone.\n"
        "Drift: how far the tone\u2019s frequency may run from the generator\u2019s.\n"
        "Gap: how many samples of silence in a row count as a gap.\n"
        "DC: the largest offset.\n"
        "Glitch: a step this many times steeper than the signal allows, or a sample this far off the predicted "
        "tone."));
    sensInfo->setAccessibleName(QStringLiteral("Thresholds"));
    calButton->setToolTip(QStringLiteral(
        "Take each channel\u2019s present level as its own reference. The \u0394 bridge and the Level finding then "
        "show drift from now, not distance from the median."));
    clearButton->setToolTip(QStringLiteral("Clears the screen. The log file keeps every row."));
    reportButton->setToolTip(QStringLiteral(
        "Writes the report as text, with the log as a csv file beside it. A report is written by itself when a "
        "test stops."));
    windowPopup->setToolTip(QStringLiteral("How many seconds of waveform the lanes show."));
    scalePopup->setToolTip(QStringLiteral("Vertical zoom of the lanes. Auto follows the test level."));
    freezeButton->setToolTip(QStringLiteral("Holds the lanes still to look at something; the test carries on."));
    fpsPopup->setToolTip(QStringLiteral("The frames digit of the time-of-day stamp on every finding."));

    inPopup = popup(&Controller::inChanged);
    inChPopup = popup(&Controller::inChannelsChanged);
    ratePopup = popup(&Controller::rateChanged);
    bufPopup = popup(&Controller::bufferChanged);
    ratePopup->setToolTip(QStringLiteral(
        "The standard rates the devices can both do. Sets both devices. A running test is restarted."));
    bufPopup->setToolTip(QStringLiteral("Sets both devices. A running test is restarted."));

    // An item such as "48 channels" does not say whether it concerns input or output; the
    // accessible name tells a screen reader.
    outPopup->setAccessibleName(QStringLiteral("Output device"));
    chPopup->setAccessibleName(QStringLiteral("Output channels"));
    sigPopup->setAccessibleName(QStringLiteral("Test signal"));
    levelPopup->setAccessibleName(QStringLiteral("Output level"));
    sensPopup->setAccessibleName(QStringLiteral("Sensitivity"));
    windowPopup->setAccessibleName(QStringLiteral("Waveform length"));
    scalePopup->setAccessibleName(QStringLiteral("Waveform zoom"));
    fpsPopup->setAccessibleName(QStringLiteral("Timecode frame rate"));
    inPopup->setAccessibleName(QStringLiteral("Input device"));
    inChPopup->setAccessibleName(QStringLiteral("Input channels"));
    ratePopup->setAccessibleName(QStringLiteral("Sample rate"));
    bufPopup->setAccessibleName(QStringLiteral("Buffer size"));

    inInfo->setBreak(LineLabel::Break::wrap, 2);
    measInfo->setBreak(LineLabel::Break::wrap, 3);
    for (QWidget* w : std::initializer_list<QWidget*>{inPopup, inChPopup, ratePopup, bufPopup, inInfo, measInfo, countsView})
        w->setParent(right);
    // Names are collected by walking allFaults, so the note follows that order, and a raw value
    // found in no fault adds nothing. Two kinds A and B give "only A, B" plus the hint, and an
    // empty set clears the note. The note is stored first so that layoutAll() and refreshLog()
    // both run with the new one.
    countsView->onFilter = weakly<const std::set<int>&>(this, [this](const std::set<int>& kinds) {
        QStringList names;
        for (Fault f : allFaults)
            if (kinds.count(rawValue(f))) { const auto n = name(f); names << QString::fromUtf8(n.data(), static_cast<int>(n.size())); }
        logNote = names.isEmpty() ? QString()
                                  : QStringLiteral("only ") + names.join(QStringLiteral(", ")) +
                                        QStringLiteral(" \u2014 click the row again for all");
        layoutAll();
        refreshLog();
    });

    // A scroll bar that is always present keeps the list's visible width the same however many
    // rows there are.
    logScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logScroll->setFrameShape(QFrame::NoFrame);
    logScroll->setAutoFillBackground(true);
    QPalette sp = logScroll->palette();
    sp.setColor(QPalette::Window, Theme::current().ground);
    logScroll->setPalette(sp);
    // The viewport is a widget of its own that covers the scroll area's interior, so it needs the
    // fill and the palette as well.
    logScroll->viewport()->setAutoFillBackground(true);
    logScroll->viewport()->setPalette(sp);
    logScroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area will not resize the list to fit, so the list's size has to be set
    // explicitly. setWidget() also makes the scroll area its owner.
    logScroll->setWidgetResizable(false);
    logScroll->setWidget(logList);
    logScroll->setParent(right);
    logList->onSelect = weakly<std::int64_t>(this, [this](std::int64_t index) { selectEntry(index); });
    // This callback has to return a value, so it checks its guard itself: QPointer turns null when
    // the controller is destroyed, and the list then gets an empty string. The frame rate is read
    // on each call, so a changed rate shows the next time a stamp is requested.
    logList->timecodeFor = [guard = QPointer<Controller>(this)](const Entry& e) -> QString {
        if (!guard) return QString();
        return QString::fromStdString(timecodeDate(e.wallClock, guard->fps()));
    };

    roundTripView->setParent(left);
    for (QWidget* w : std::initializer_list<QWidget*>{header, meters, deltaMeters, delayStrip, lanes, timeline, snapshotView})
        w->setParent(centre);

    meters->analysis = analysis;
    delayStrip->analysis = analysis;
    deltaMeters->analysis = analysis;
    // The one setting here that tells this bridge from the plain meters; both read the same
    // analysis.
    deltaMeters->showDeviation = true;
    lanes->analysis = analysis;

    // The view only reports the channel. The focus is stored here, and update() schedules a
    // repaint instead of painting at once.
    lanes->onFocus = weakly<std::int64_t>(this, [this](std::int64_t channel) {
        lanes->focus = channel;
        lanes->update();
    });
    lanes->onClickTime = weakly<std::int64_t, std::int64_t>(
        this, [this](std::int64_t sample, std::int64_t channel) { showRaw(sample, channel); });
    // Leads to the same selectEntry() as a choice in the log list, so both ways of picking an
    // entry behave alike.
    timeline->onSelect = weakly<std::int64_t>(this, [this](std::int64_t index) { selectEntry(index); });
    timeline->start = startTime;

    // The space bar starts and stops from anywhere in the window.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), win.get());
    // Without this, holding the key down would start and stop the test over and over.
    space->setAutoRepeat(false);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] { startStop(); });

    // Comes last, when every control it may style exists.
    restyleControls();
}

// Runs before root handles the event itself, but its geometry already has the new size. The base
// class returns false, so the resize still reaches root.
bool Controller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::Resize) layoutAll();
    return QObject::eventFilter(watched, event);
}

// The tone is a pointer to a Palette member, not a finished colour, and is looked up in the
// current theme on each call. Keeping the tone lets the same role be resolved again under another
// theme.
void Controller::setStatusTone(PaletteColour tone) {
    statusTone_ = tone;
    statusLabel->setColour(Theme::current().*tone);
}

// Kept apart from the status tone, so recolouring one line leaves the other as it was.
void Controller::setFileTone(PaletteColour tone) {
    fileTone_ = tone;
    fileLabel->setColour(Theme::current().*tone);
}

// Every call states a tone, so the colour of an earlier message cannot linger on a new text.
void Controller::setStatus(const QString& text, PaletteColour tone) {
    statusLabel->setText(text);
    setStatusTone(tone);
}

}  // namespace qv
