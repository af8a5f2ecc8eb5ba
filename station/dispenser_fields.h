#pragma once

#include <optional>
#include <string>
#include <string_view>

// The values that name and time one dispenser, checked alike wherever they are typed: on the
// command line, in a station file, in the station table.
namespace ulvek::station {

// A decimal number within [minimum, maximum]: digits only, no sign, no spaces.
std::optional<long long> ParseDecimal(std::string_view text, long long minimum, long long maximum);
// A dotted IPv4 address, the whole text counted (a NUL and what follows it included).
bool IsDottedIpv4(const std::string& text);
// A port as the command line and station files take it: a decimal number from 1 to 65535.
bool IsPortNumber(std::string_view text);
// Why `text` is no port, in the words both use.
std::string PortRefused(std::string_view text);
// A real local date and time in the fixed form "yyyy/MM/dd HH:mm:ss".
bool IsActivationTime(const std::string& text);

}  // namespace ulvek::station
