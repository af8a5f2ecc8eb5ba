/*
 * Prepares a scratch folder once and hands out the inputs of an in-process upgrade: Options for
 * the session, UpgradePlan for the dispenser. Options uses the folder and the deployment settings
 * the constructor loaded, while UpgradePlan is static and needs no workspace.
 */
#include "tests/support/upgrade_workspace.h"

#include <ctime>
#include <stdexcept>

#include "platform/local_time.h"
#include "settings/deploy_settings.h"
#include "tests/support/demo_package.h"

namespace ulvek::testing {

namespace fs = std::filesystem;

namespace {
// Must stay above kDeployFile: globals of one file are initialised in the order of their
// definition.
const fs::path kSourceDir = ULVEK_SOURCE_DIR;
const fs::path kDeployFile = kSourceDir / "deploy.example.ini";
}  // namespace

// folder_ is built from scratch_, so scratch_ must stay declared before it in the class.
UpgradeWorkspace::UpgradeWorkspace() : folder_(scratch_ / "work") {
  CopySampleUnpacker(folder_);
  MakeDemoPackage(folder_ / "download", kPackage);
  const DeployLoadResult deploy = LoadDeploySettings(kDeployFile);
  if (!deploy.settings) throw std::runtime_error(deploy.error);
  deploy_ = *deploy.settings;
}

SessionOptions UpgradeWorkspace::Options(const std::string& name) const {
  SessionOptions options;
  options.language = 1;
  options.deploy = deploy_;
  options.localFolder = folder_ / name;
  options.downloadFolder = folder_ / "download";
  options.unpackerFolder = folder_;
  // An existing folder is no error, so two calls with the same name share it.
  fs::create_directories(options.localFolder);
  return options;
}

cli::DispenserPlan UpgradeWorkspace::UpgradePlan(unsigned short port,
                                                 std::chrono::milliseconds pollPeriod) {
  cli::DispenserPlan plan;
  plan.label = "127.0.0.1:" + std::to_string(port);
  plan.portText = std::to_string(port);
  plan.connect.endpoint = EndpointOf("127.0.0.1", plan.portText);
  plan.connect.type = FindDispenserType(2);
  plan.resetMode = ResetMode::kAutomatic;
  plan.activation = Activation{false, LocalTimeText()};
  plan.packageName = kPackage;
  plan.pollPeriod = pollPeriod;
  return plan;
}

std::string LocalTimeText() {
  return ulvek::platform::LocalTimeText(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S");
}

}  // namespace ulvek::testing
