// The one-shot update check of the command line: one quiet check, one line.
#pragma once

#include <optional>
#include <string>

#include "app/update/update_watch.h"

namespace qv::Update {

// "newer: 1.2 https://… — notes", "up to date: 1.1" or "failed: why", on one
// line: controls and line breaks from the feed become spaces. No newline at the end.
std::string outcomeLine(const UpdateWatch::Outcome& outcome);

// Runs one quiet check on UpdateWatch::shared() and returns its line; the feed
// is the local file feedPath when given, and version stands in for the running
// one when given. Needs a QCoreApplication; waits in a local event loop (at
// most the check's deadline). Stores the check time only for a network feed.
std::string checkOnceLine(const std::optional<std::string>& feedPath, const std::optional<std::string>& version);

}  // namespace qv::Update
