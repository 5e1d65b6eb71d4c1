/*
 * Builds the two kinds of audio set-up error through named factories, since the constructor is
 * private, and words the text that what() returns.
 */
#include "audio/audio_error.h"

#include <charconv>

namespace qv {

AudioError::AudioError(Kind k, std::string step, std::int32_t status, const std::string& text)
    : std::runtime_error(text), kind_(k), step_(std::move(step)), status_(status) {}

std::string AudioError::describeFailed(const std::string& step, std::int32_t status) {
    // Room enough: the longest value, -2147483648, takes 11 characters. to_chars writes no
    // terminator, so r.ptr marks the end.
    char num[16];
    const auto r = std::to_chars(num, num + sizeof num, status);
    return step + " failed (status " + std::string(num, r.ptr) + ")";
}

AudioError AudioError::failed(const std::string& step, std::int32_t status) {
    return AudioError(Kind::failed, step, status, describeFailed(step, status));
}

AudioError AudioError::noComponent() { return AudioError(Kind::noComponent, "", 0, noComponentText); }

} // namespace qv
