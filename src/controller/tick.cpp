// The interface pump, every 1/30 s: what the views show of the run.
#include "controller/controller.h"
#include "controller/main_window.h"
#include "findings/text.h"
#include "interface/counts_view.h"
#include "interface/delay_strip_view.h"
#include "interface/header_view.h"
#include "interface/lanes_view.h"
#include "interface/log_list.h"
#include "interface/meter_bridge_view.h"
#include "interface/timeline_view.h"

namespace qv {

void Controller::tick() {
    ++drawTick;
    header->tcText = QString::fromStdString(timecodeDate(std::chrono::system_clock::now(), fps()));
    if (logDirty) {
        logDirty = false;
        refreshLog();
    }
    updateHeaderRow();
    if (!win->isShown()) return;
    header->update();
    if (running) {
        meters->update();
        deltaMeters->update();
        if (delayStripShown) delayStrip->update();
        if (!lanes->frozen && drawTick % 3 != 0) lanes->update();
    }
}

void Controller::refreshLog() {
    auto rows = std::make_shared<std::vector<Entry>>();
    const std::set<int>& filter = countsView->filter;
    for (const Entry& e : log.entries())
        if (filter.empty() || filter.count(static_cast<int>(e.kind))) rows->push_back(e);
    visible = std::move(rows);
    logList->setRows(visible);
    timeline->entries = visible;
    countsView->counts.assign(log.counts().begin(), log.counts().end());
    countsView->update();
    timeline->update();
}

void Controller::selectEntry(std::int64_t index) {
    const auto& rows = logList->rows();
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return;
    selectedEntry = index;
    selectedSerial = rows[static_cast<std::size_t>(index)].serial;
    logList->selected = index;
    timeline->selected = index;
    logList->update();
    timeline->update();
}

}  // namespace qv
