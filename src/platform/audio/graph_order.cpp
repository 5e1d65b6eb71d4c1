/*
 * Marks callback order on one shared token: acquire on entry sees what the previous callback's
 * release published, under the sanitizer only.
 */
#include "platform/audio/graph_order.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace qv::platform::audio::graphOrder {

#if defined(__SANITIZE_THREAD__)
namespace {
char token;
}
void enter() noexcept { __tsan_acquire(&token); }
void leave() noexcept { __tsan_release(&token); }
#else
void enter() noexcept {}
void leave() noexcept {}
#endif

} // namespace qv::platform::audio::graphOrder
