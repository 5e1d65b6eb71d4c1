// The text report: header lines, tables, and saving it by hand.
#include "controller/controller.h"

namespace qv {

void Controller::saveReport() {}

}  // namespace qv
