#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "cli/dispenser_run.h"
#include "session/dispenser_session.h"
#include "tests/support/scratch_folder.h"

namespace ulvek::testing {

// A working folder for whole upgrades driven in the test process the way ulvek-upgrade drives
// them: the demo package in download/, the sample unpacker beside it, the example deployment.
class UpgradeWorkspace {
 public:
  static constexpr const char* kPackage = "demo-fw-2.1.zip";

  UpgradeWorkspace();  // throws when the package cannot be made

  const std::filesystem::path& folder() const { return folder_; }

  // Session options with a private local folder named `name` below the workspace (created).
  SessionOptions Options(const std::string& name) const;

  // An upgrade of the type 2 dispenser on 127.0.0.1:`port` with automatic reset, in English.
  static cli::DispenserPlan UpgradePlan(unsigned short port, std::chrono::milliseconds pollPeriod);

 private:
  ScratchFolder scratch_;
  std::filesystem::path folder_;
  DeploySettings deploy_;
};

// "yyyy/MM/dd HH:mm:ss" now, the form of the command file's activation time.
std::string LocalTimeText();

}  // namespace ulvek::testing
