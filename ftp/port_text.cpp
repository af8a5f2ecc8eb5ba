/*
 * Reads the leading decimal digits as a port and stops at the first other character, so "80x"
 * gives 80; PortOfText then turns 0 into 21.
 */
#include "ftp/port_text.h"

namespace ulvek {
namespace {

constexpr unsigned kHighestPort = 65535;

}  // namespace

std::optional<unsigned> ParsePortText(std::string_view text) {
  unsigned long port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    port = port * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so port never passes 655359 and a long text cannot overflow it.
    if (port > kHighestPort) {
      return std::nullopt;
    }
  }
  return static_cast<unsigned>(port);
}

std::optional<unsigned> PortOfText(std::string_view text) {
  const std::optional<unsigned> port = ParsePortText(text);
  if (port && *port == 0) return kFtpDefaultPort;
  return port;
}

}  // namespace ulvek
