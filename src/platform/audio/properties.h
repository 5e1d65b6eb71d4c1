// Property selectors and status codes of our audio layer. Selectors are
// four-character codes carried as 32-bit numbers; a status is an int32, 0 for
// success and otherwise one of the codes below, whose four letters read in a
// log or a hex dump.
#pragma once

#include <cstdint>

namespace qv::platform::audio {

using ObjectId = std::uint32_t;
using Selector = std::uint32_t;
using Status = std::int32_t;

constexpr std::uint32_t fourCC(const char (&s)[5]) noexcept {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// The object that owns the device list.
inline constexpr ObjectId systemObject = 1;

namespace prop {
inline constexpr Selector devices = fourCC("dev#");             // system object: the device list
inline constexpr Selector name = fourCC("lnam");
inline constexpr Selector streamConfiguration = fourCC("slay"); // channels per direction (stream layout)
inline constexpr Selector nominalSampleRate = fourCC("nsrt");
inline constexpr Selector availableSampleRates = fourCC("nsr#");
inline constexpr Selector bufferFrameSize = fourCC("fsiz");
inline constexpr Selector bufferFrameSizeRange = fourCC("fsz#");
inline constexpr Selector latency = fourCC("ltnc");
inline constexpr Selector safetyOffset = fourCC("saft");
inline constexpr Selector streams = fourCC("stm#");
inline constexpr Selector clockSource = fourCC("csrc");
inline constexpr Selector processorOverload = fourCC("over");
inline constexpr Selector alive = fourCC("livn");
} // namespace prop

namespace status {
inline constexpr Status ok = 0;
inline constexpr Status noServer = static_cast<Status>(fourCC("srv?"));       // no JACK server answers
inline constexpr Status serverGone = static_cast<Status>(fourCC("gone"));     // the server shut down
inline constexpr Status badObject = static_cast<Status>(fourCC("!obj"));      // no such device
inline constexpr Status unknownProperty = static_cast<Status>(fourCC("who?"));
inline constexpr Status unsupported = static_cast<Status>(fourCC("unop"));    // e.g. a rate other than the server's
inline constexpr Status badFormat = static_cast<Status>(fourCC("!fmt"));
inline constexpr Status clientOpen = static_cast<Status>(fourCC("open"));     // jack_client_open failed
inline constexpr Status portRegistration = static_cast<Status>(fourCC("port"));
inline constexpr Status connect = static_cast<Status>(fourCC("conn"));
inline constexpr Status activate = static_cast<Status>(fourCC("actv"));
inline constexpr Status notReady = static_cast<Status>(fourCC("!ini"));       // a step taken out of order
inline constexpr Status request = static_cast<Status>(fourCC("req!"));        // the server refused a request
} // namespace status

} // namespace qv::platform::audio
