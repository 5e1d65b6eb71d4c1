// The newest row of the log as a row of the CSV log file.
#include "controller/controller.h"

#include "findings/text.h"

namespace qv {

void Controller::writeLast() {
    if (!settings.writeLog() || log.entries().empty()) return;
    const Entry& entry = log.entries().back();
    logFile.write(Log::csvRow(entry, startTime, timecodeDate(entry.wallClock, fps())));
}

}  // namespace qv
