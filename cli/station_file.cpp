/*
 * Carries a station file's dispenser settings into the run's addresses and then into each plan,
 * where an absent value keeps the plan's own.
 */
#include "cli/station_file.h"

#include "session/dispenser_type.h"

namespace ulvek::cli {

std::vector<DispenserAddress> StationAddresses(const StationFile& station) {
  std::vector<DispenserAddress> addresses;
  for (const StationDispenser& dispenser : station.dispensers) {
    DispenserAddress address;
    address.ip = dispenser.ip;
    address.portText = dispenser.portText;
    address.name = dispenser.name;
    address.typeIndex = dispenser.typeIndex;
    address.activationTime = dispenser.activationTime;
    address.manualReset = dispenser.manualReset;
    addresses.push_back(std::move(address));
  }
  return addresses;
}

void ApplyStationSettings(const DispenserAddress& address, bool resetOnly, DispenserPlan& plan) {
  if (address.typeIndex) plan.connect.type = FindDispenserType(*address.typeIndex);
  // The type is set before this return, so a lone reset still connects with it.
  if (resetOnly) return;
  if (address.activationTime) plan.activation = Activation{true, *address.activationTime};
  if (address.manualReset) {
    // An explicit false selects automatic; only an absent value leaves resetMode alone.
    plan.resetMode = *address.manualReset ? ResetMode::kManual : ResetMode::kAutomatic;
  }
}

}  // namespace ulvek::cli
