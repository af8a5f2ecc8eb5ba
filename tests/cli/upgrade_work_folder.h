#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"

namespace ulvek::testing {

// A working folder for ulvek-upgrade as a technician has it (download/ with a demo package, the
// unpacker beside it), and the program run there as a child process with the demo deployment
// file and a fast reply monitor.
class UpgradeWorkFolder {
 public:
  static constexpr const char* kPackage = "demo-fw-2.1.zip";

  UpgradeWorkFolder();

  const std::filesystem::path& path() const { return work_; }
  const std::string& operatorUser() const { return operatorUser_; }
  // The operator password as standard input takes it.
  std::string PasswordInput() const { return demoPassword_ + "\n"; }

  // Adds a package to download/ (extra arguments for the package maker).
  void MakePackage(const std::string& name, const std::vector<std::string>& extra = {}) const;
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
  std::string demoPassword_;
};

// "127.0.0.1:<port>".
std::string Label(const SimulatedDispenser& dispenser);
// The lines of `text`.
std::vector<std::string> Lines(const std::string& text);

}  // namespace ulvek::testing
