/*
 * Keeps the cipher working on the system code page's bytes in both directions, converting from
 * UTF-8 before encrypting and back after decrypting; a password that cannot be converted is not
 * encrypted.
 */
#include "settings/stored_dynamic_password.h"

#include "crypto/dynamic_password.h"
#include "platform/system_text.h"

namespace ulvek {

std::optional<std::string> StoredDynamicPassword(std::string_view key, std::string_view password) {
  const std::optional<std::string> bytes = platform::ToSystemCodePage(password);
  if (!bytes) return std::nullopt;
  return EncryptDynamicPassword(key, *bytes);
}

std::string RestoredDynamicPassword(std::string_view key, std::string_view stored) {
  return platform::FromSystemCodePage(DecryptDynamicPassword(key, stored));
}

}  // namespace ulvek
