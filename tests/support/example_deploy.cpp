/*
 * Locates the example deployment file in the source tree and reads settings and the demo password
 * from it.
 */
#include "tests/support/example_deploy.h"

#include <stdexcept>

#include "settings/settings_file.h"

namespace ulvek::testing {

std::filesystem::path ExampleDeployPath() {
  return std::filesystem::path(ULVEK_SOURCE_DIR) / "deploy.example.ini";
}

const DeploySettings& ExampleDeploySettings() {
  // Initialised on the first call and shared afterwards; if loading throws, the next call tries
  // again.
  static const DeploySettings settings = [] {
    const DeployLoadResult loaded = LoadDeploySettings(ExampleDeployPath());
    if (!loaded.settings) {
      throw std::runtime_error(loaded.error);
    }
    return *loaded.settings;
  }();
  return settings;
}

std::string ExampleOperatorPassword() {
  return SettingsFile(ExampleDeployPath()).ReadText("Demo", "operator_password", "");
}

}  // namespace ulvek::testing
