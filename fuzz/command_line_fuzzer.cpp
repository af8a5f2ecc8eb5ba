// ulvek-upgrade's options: any arguments (separated by NUL bytes in the input). What the command
// line accepts, the connection accepts too.

#include <string>
#include <vector>

#include "cli/upgrade_options.h"
#include "ftp/ftp_names.h"
#include "fuzz/fuzz_support.h"
#include "session/dispenser_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  std::vector<std::string> args;
  for (const std::string_view arg : ulvek::fuzz::SplitInput(input, 64)) {
    if (!arg.empty()) args.emplace_back(arg);
  }
  const auto parsed = ulvek::cli::ParseUpgradeOptions(args);
  if (!parsed.ok()) return 0;
  const ulvek::cli::UpgradeOptions& options = parsed.options;
  // Help and the version are printed before anything else is checked.
  if (options.help || options.version) return 0;
  FUZZ_REQUIRE(!options.operatorUser.empty(), input);
  // Dispensers come from the command line or from a station file, read later: one or the other.
  FUZZ_REQUIRE(options.dispensers.empty() == options.stationFile.has_value(), input);
  FUZZ_REQUIRE(options.resetOnly == options.packageName.empty(), input);
  for (const auto& dispenser : options.dispensers) {
    const auto host = ulvek::FtpUrlHost(dispenser.ip);
    FUZZ_REQUIRE(host.has_value(), dispenser.ip);
    FUZZ_REQUIRE(*host == dispenser.ip, dispenser.ip);
  }
  if (options.typeIndex) FUZZ_REQUIRE(ulvek::IsDispenserTypeIndex(*options.typeIndex), input);
  FUZZ_REQUIRE(options.packageName.find('/') == std::string::npos, input);
  return 0;
}
