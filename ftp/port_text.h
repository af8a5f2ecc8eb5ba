#pragma once

#include <optional>
#include <string_view>

namespace ulvek {

inline constexpr unsigned kFtpDefaultPort = 21;

// The number the port text begins with: 0 when it begins with no digit, empty when it is too
// large to be a port.
std::optional<unsigned> ParsePortText(std::string_view text);

// The port a connection with this port text goes to: 0 (or no number) means the FTP default port.
// Empty when the text names no possible port.
std::optional<unsigned> PortOfText(std::string_view text);

}  // namespace ulvek
