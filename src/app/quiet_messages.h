// Nothing of Qt's own messages reaches standard error unless QUORVADEL_DEBUG
// is set: command-line runs print only their results and complaints.
#pragma once

namespace qv {

void installQuietMessages();

}  // namespace qv
