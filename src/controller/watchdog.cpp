// The health watchdog: the system around the measurement, as system rows.
#include "controller/controller.h"

namespace qv {

void Controller::watchdog() {}

void Controller::analysisWatch() {}

void Controller::closeBehind(bool) {}

void Controller::addSystemRow(Fault, const std::string&, std::int64_t) {}

}  // namespace qv
