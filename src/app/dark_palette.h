// Qt's own menus, scroll bars, tool tips and file dialogs in the dark look.
#pragma once

#include <QPalette>

namespace qv {

QPalette darkPalette();

}  // namespace qv
