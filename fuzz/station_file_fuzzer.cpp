// The station file: any text. An accepted file names at least one dispenser, each with a usable
// address, type and time, and no dispenser twice; a refused one says why.

#include <set>
#include <string>
#include <utility>

#include "cli/station_file.h"
#include "cli/upgrade_options.h"
#include "fuzz/fuzz_support.h"
#include "session/dispenser_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(ulvek::fuzz::AsText(data, size));
  const ulvek::cli::StationFile station = ulvek::cli::ParseStationText(text);
  if (!station.ok()) {
    // Every refusal says it is about the station file.
    FUZZ_REQUIRE(station.error.find("station file") != std::string::npos, text);
    return 0;
  }
  FUZZ_REQUIRE(!station.dispensers.empty(), text);
  std::set<std::string> names;
  std::set<std::pair<std::string, std::string>> addresses;
  for (const ulvek::cli::StationDispenser& dispenser : station.dispensers) {
    FUZZ_REQUIRE(!dispenser.name.empty(), text);
    FUZZ_REQUIRE(ulvek::cli::IsDottedIpv4(dispenser.ip), text);
    FUZZ_REQUIRE(!dispenser.typeIndex || ulvek::IsDispenserTypeIndex(*dispenser.typeIndex), text);
    FUZZ_REQUIRE(
        !dispenser.activationTime || ulvek::cli::IsActivationTime(*dispenser.activationTime), text);
    FUZZ_REQUIRE(names.insert(dispenser.name).second, text);
    FUZZ_REQUIRE(addresses.insert({dispenser.ip, dispenser.portText}).second, text);
  }
  return 0;
}
