// Work that listeners hand to the main thread. The application installs a
// poster that queues a call into its event loop; until one is installed the
// tasks wait here for pumpMain() (tests pump by hand).
#pragma once

#include <cstddef>
#include <functional>

namespace qv::platform {

using MainPoster = std::function<void(std::function<void()>)>;

void setMainPoster(MainPoster poster);
// Any thread.
void postToMain(std::function<void()> task);
// Runs the tasks held so far (no poster installed); returns how many ran.
std::size_t pumpMain();

} // namespace qv::platform
