// The dispenser address checks: the command line's and the connection's agree, both agree with
// the system's strict reading of dotted IPv4, and what goes into a URL holds nothing but host
// characters.

#include <arpa/inet.h>

#include <string>

#include "cli/upgrade_options.h"
#include "ftp/ftp_names.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const bool dotted = ulvek::IsDottedIpv4(input);
  FUZZ_REQUIRE(ulvek::cli::IsDottedIpv4(std::string(input)) == dotted, input);

  // inet_pton takes four decimal parts without leading zeros; it sees the text up to a NUL.
  const bool hasNul = input.find('\0') != std::string_view::npos;
  in_addr address{};
  const bool system = inet_pton(AF_INET, std::string(input).c_str(), &address) == 1;
  FUZZ_REQUIRE(dotted == (system && !hasNul), input);

  const auto host = ulvek::FtpUrlHost(input);
  if (dotted) {
    FUZZ_REQUIRE(host == std::string(input), input);
  }
  if (host) {
    for (const char c : *host) {
      const bool hostCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9') || c == '-' || c == '.';
      FUZZ_REQUIRE(hostCharacter, input);
    }
  }
  return 0;
}
