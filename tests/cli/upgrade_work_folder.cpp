/*
 * Prepares the folder in which the command-line tests run ulvek-upgrade, and starts the program
 * there. The constructor puts in place what a run needs and reads the login from the deployment
 * file. UpgradeArgs then gives the options of an upgrade, Argv puts the program and the shared
 * options in front, and Run starts the child with the folder's Environment.
 */
#include "tests/cli/upgrade_work_folder.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings/settings_file.h"
#include "tests/support/demo_package.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSourceDir = ULVEK_SOURCE_DIR;
const fs::path kDeployFile = kSourceDir / "deploy.example.ini";

}  // namespace

UpgradeWorkFolder::UpgradeWorkFolder() {
  // Comes first because TMPDIR names this folder and the tests look into it even if no run wrote
  // there.
  fs::create_directories(temporary_);
  CopySampleUnpacker(work_);
  // Kept as a real installation keeps it, readable by this account only.
  fs::copy_file(kDeployFile, deploy_);
  fs::permissions(deploy_, fs::perms::owner_read | fs::perms::owner_write);
  MakePackage(kPackage);
  const SettingsFile deploy(kDeployFile);
  operatorUser_ = deploy.ReadText("Operator", "user", "");
  demoPassword_ = deploy.ReadText("Demo", "operator_password", "");
  // A missing entry is reported here, before it turns up as a puzzling refused login.
  EXPECT_FALSE(operatorUser_.empty());
  EXPECT_FALSE(demoPassword_.empty());
}

void UpgradeWorkFolder::MakePackage(const std::string& name,
                                    const std::vector<std::string>& extra) const {
  MakeDemoPackage(work_ / "download", name, extra);
}

std::vector<std::string> UpgradeWorkFolder::Argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {std::string(ULVEK_BINARY_DIR) + "/ulvek-upgrade", "--deploy",
                                   deploy_.string(), "--poll-period", "100"};
  // The reading commands come first and take no upgrade options.
  if (!args.empty() && (args[0] == "history" || args[0] == "report")) {
    // Keeps only the program's path and drops --deploy and --poll-period with their values.
    argv.resize(1);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Sends the child's scratch files into this folder, where tests can check that they are gone.
std::map<std::string, std::string> UpgradeWorkFolder::Environment() const {
  return {{"TMPDIR", temporary_.string()}, {"XDG_RUNTIME_DIR", ""}};
}

ChildResult UpgradeWorkFolder::Run(const std::vector<std::string>& args,
                                   const std::string& input) const {
  return RunChild(Argv(args), work_, input, 60s, Environment());
}

std::vector<std::string> UpgradeWorkFolder::UpgradeArgs(const std::vector<std::string>& dispensers,
                                                        int type,
                                                        const std::string& package) const {
  std::vector<std::string> args = {"--user", operatorUser_,        "--password-stdin",
                                   "--type", std::to_string(type), "--package",
                                   package};
  args.insert(args.end(), dispensers.begin(), dispensers.end());
  return args;
}

// Serves both as the address argument and as the label in the output's prefix.
std::string Label(const SimulatedDispenser& dispenser) {
  return "127.0.0.1:" + std::to_string(dispenser.port());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A closing newline adds no empty last line, so back() is the last line printed.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace ulvek::testing
