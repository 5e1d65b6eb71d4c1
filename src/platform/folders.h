// The user's folders, by the XDG rules.
#pragma once

#include <optional>
#include <string>

namespace qv::platform {

// $HOME; absent when unset or empty.
std::optional<std::string> homeFolder();
// XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents; absent without a home.
std::optional<std::string> documentsFolder();
// $XDG_DATA_HOME, else $HOME/.local/share; absent without a home.
std::optional<std::string> dataFolder();

// Parses the XDG_DOCUMENTS_DIR line of a user-dirs.dirs text ("$HOME/..." or an
// absolute path in double quotes); absent when the text has no usable line.
std::optional<std::string> documentsFromUserDirs(const std::string& text, const std::string& home);

} // namespace qv::platform
