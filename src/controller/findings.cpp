// Raw findings of the analysis into rows of the log.
#include "controller/controller.h"

namespace qv {

// Nothing is held between ticks yet.
void Controller::flushAllHeld() {}

}  // namespace qv
