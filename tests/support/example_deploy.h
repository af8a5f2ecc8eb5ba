#pragma once

#include <filesystem>
#include <string>

#include "settings/deploy_settings.h"

namespace ulvek::testing {

// The example deployment file of the repository, which holds the demo values the simulated
// dispenser accepts.
std::filesystem::path ExampleDeployPath();

// Its settings, loaded once. Throws std::runtime_error when the file does not load.
const DeploySettings& ExampleDeploySettings();

// The demo operator password that belongs to the example's hash ([Demo] operator_password).
std::string ExampleOperatorPassword();

}  // namespace ulvek::testing
