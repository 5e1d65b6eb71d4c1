// Stand-ins for calls whose owners build them elsewhere; removed when theirs land.
#include "controller/controller.h"

namespace qv {

void Controller::startDemo(std::int64_t, double) {}

void Controller::drainFindings() {}

}  // namespace qv
