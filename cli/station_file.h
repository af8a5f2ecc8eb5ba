#pragma once

#include <vector>

#include "cli/dispenser_run.h"
#include "cli/upgrade_options.h"
#include "station/station_file.h"

namespace ulvek::cli {

using station::ParseStationText;
using station::ReadStationFile;
using station::StationDispenser;
using station::StationFile;

// The station's dispensers as the run names them.
std::vector<DispenserAddress> StationAddresses(const StationFile& station);
// What a station file says of one dispenser, over the settings of the whole run. A reset on its
// own goes out as the manual reset button sends it, whatever the file says.
void ApplyStationSettings(const DispenserAddress& address, bool resetOnly, DispenserPlan& plan);

}  // namespace ulvek::cli
