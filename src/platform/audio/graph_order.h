// JACK runs the process callbacks of its clients one after the other in graph
// order and hands the port buffers from one to the next through futexes that
// the thread sanitizer does not see. Every process callback of this process
// calls enter() first and leave() last, so the sanitizer sees that order too.
// Outside a thread-sanitizer build both do nothing.
#pragma once

namespace qv::platform::audio::graphOrder {

void enter() noexcept;
void leave() noexcept;

} // namespace qv::platform::audio::graphOrder
