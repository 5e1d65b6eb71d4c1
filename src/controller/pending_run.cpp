// Stand-ins for what other areas of the controller build; only enough for
// the run and the tick to work end to end.
#include "controller/controller.h"

#include "audio/devices.h"
#include "findings/text.h"
#include "interface/line_label.h"
#include "platform/host_time.h"

namespace qv {

void Controller::processPendingSnapshots() {}

void Controller::fillWide(bool) {}

void Controller::watchdog() {}

void Controller::showSnapshot(const Entry&) {}



}  // namespace qv
