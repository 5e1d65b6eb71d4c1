// The update check's three keys, kept directly in the settings file (never in
// the in-memory overlay of the test settings).
#pragma once

#include <string>

namespace qv::UpdatePrefs {

// "updateCheckAuto": automatic checks on; absent reads as true.
bool isAuto();
void setAuto(bool on);
// "updateCheckedAt": seconds since 1970 (UTC) of the last successful check of
// a network feed; absent reads as 0.
double checkedAt();
void setCheckedAt(double seconds);
// "updateToldVersion": the version whose alert was last shown; absent reads as "".
std::string toldVersion();
void setToldVersion(const std::string& version);

}  // namespace qv::UpdatePrefs
