// The alert that offers a newer release.
#pragma once

#include <memory>
#include <string>

#include "app/update/update.h"
#include "interface/quorvadel_alert.h"

namespace qv::Update {

// Built, not shown: "Quorvadel 1.2 is available", the running version and the
// notes as plain text, and the buttons "Download 1.2" (1000) and "Later" (1001).
std::unique_ptr<QuorvadelAlert> alert(const Offer& offer, const std::string& current);

}  // namespace qv::Update
