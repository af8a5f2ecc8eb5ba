#pragma once

#include <optional>
#include <string>
#include <string_view>

// The dispensers write Chinese text in GBK (Windows code page 936), whatever the system's own code
// page is.
namespace ulvek::platform {

// `bytes` read as GBK, as UTF-8; nothing when they are not GBK (a byte sequence GBK does not
// have, or a character cut off at the end).
std::optional<std::string> GbkToUtf8(std::string_view bytes);

}  // namespace ulvek::platform
