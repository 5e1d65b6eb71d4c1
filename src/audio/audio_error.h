// The error of audio set-up: a failed step (its label and status) or no
// audio server. what() is the text shown to the user. Thrown on the main
// thread only, never across a real-time callback.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qv {

class AudioError : public std::runtime_error {
public:
    enum class Kind { failed, noComponent };

    static AudioError failed(const std::string& step, std::int32_t status);
    static AudioError noComponent();

    Kind kind() const noexcept { return kind_; }
    const std::string& step() const noexcept { return step_; }
    std::int32_t status() const noexcept { return status_; }

    // The description of each case.
    static std::string describeFailed(const std::string& step, std::int32_t status);
    static constexpr const char* noComponentText = "JACK server not found";

private:
    AudioError(Kind k, std::string step, std::int32_t status, const std::string& text);
    Kind kind_;
    std::string step_;
    std::int32_t status_;
};

} // namespace qv
