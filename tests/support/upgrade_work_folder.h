#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/dispenser_run.h"
#include "session/dispenser_session.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"

namespace ulvek::testing {

// A technician's working folder for whole upgrades: download/ with the demo package, the sample
// unpacker beside it, and apart from it a copy of the demo deployment file kept as a real
// installation keeps it and a private temporary folder. Upgrades run in it either as
// ulvek-upgrade in a child process (Run, with a fast reply monitor) or in the test process the
// way ulvek-upgrade drives them (Options, UpgradePlan).
class UpgradeWorkFolder {
 public:
  static constexpr const char* kPackage = "demo-fw-2.1.zip";

  UpgradeWorkFolder();  // throws when the folder cannot be made

  const std::filesystem::path& path() const { return work_; }
  // The child processes' TMPDIR.
  const std::filesystem::path& temporaryFolder() const { return temporary_; }
  // The deployment file the program is given, readable by this account only.
  const std::filesystem::path& deployFile() const { return deploy_; }
  const std::string& operatorUser() const { return operatorUser_; }
  const std::string& operatorPassword() const { return operatorPassword_; }
  // The operator password as standard input takes it.
  std::string PasswordInput() const { return operatorPassword_ + "\n"; }

  // Adds a demo package to download/ (extra arguments for the package maker).
  void MakePackage(const std::string& name, const std::vector<std::string>& extra = {}) const;

  // In the test process: session options with a private local folder named `name` below the
  // working folder (created).
  SessionOptions Options(const std::string& name) const;
  // An upgrade of the type 2 dispenser on 127.0.0.1:`port` with automatic reset, in English.
  static cli::DispenserPlan UpgradePlan(unsigned short port, std::chrono::milliseconds pollPeriod);

  // As a child process: the program's argument list (the deployment file, a fast reply monitor,
  // then `args`), its environment, and a whole run.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const;
  std::map<std::string, std::string> Environment() const;
  ChildResult Run(const std::vector<std::string>& args, const std::string& input = {}) const;
  // "--user U --password-stdin --type N --package P", then the dispensers.
  std::vector<std::string> UpgradeArgs(const std::vector<std::string>& dispensers, int type = 2,
                                       const std::string& package = kPackage) const;

 private:
  ScratchFolder scratch_;
  std::filesystem::path work_ = scratch_ / "work";
  std::filesystem::path temporary_ = scratch_ / "tmp";
  std::filesystem::path deploy_ = scratch_ / "deploy.ini";
  std::string operatorUser_;
  std::string operatorPassword_;
};

// "yyyy/MM/dd HH:mm:ss" now, the form of the command file's activation time.
std::string LocalTimeText();
// "127.0.0.1:<port>".
std::string Label(const SimulatedDispenser& dispenser);
// The lines of `text`.
std::vector<std::string> Lines(const std::string& text);

}  // namespace ulvek::testing
