#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvek {

// The operator's dynamic password as conn.ini keeps it: its bytes in the system's code page (on
// Windows the ANSI code page, so that what earlier installations stored still reads), enciphered
// under `key` and Base64-encoded. Nothing when that code page cannot spell the password.
std::optional<std::string> StoredDynamicPassword(std::string_view key, std::string_view password);

// The password (UTF-8) that a stored text holds, by the deciphering rules of the stored form.
std::string RestoredDynamicPassword(std::string_view key, std::string_view stored);

}  // namespace ulvek
