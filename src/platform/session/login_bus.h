// Inside this library only: where logind is reached. Qt types stay out of
// the library's public headers.
#pragma once

#include <QDBusConnection>

#include <optional>
#include <string>

namespace qv::platform::session {

inline constexpr char loginService[] = "org.freedesktop.login1";
inline constexpr char loginPath[] = "/org/freedesktop/login1";
inline constexpr char loginManager[] = "org.freedesktop.login1.Manager";

// The system bus for an empty address, else the bus at the address; none
// when it cannot be reached or there is no Qt application (no event loop to
// answer in). Nothing is printed either way.
std::optional<QDBusConnection> loginBus(const std::string& address);

} // namespace qv::platform::session
