/*
 * Lays out a scratch folder for whole upgrades and derives from it the input of a run. The
 * constructor copies the deployment file and reads the operator's name and password from that
 * copy, throwing when either is empty. For a child process, UpgradeArgs builds the upgrade's own
 * arguments and Run passes them through Argv, which puts the program and its defaults in front.
 * For a run inside the test process, Options and UpgradePlan give the session options and the plan
 * instead.
 */
#include "tests/support/upgrade_work_folder.h"

#include <sstream>
#include <stdexcept>

#include "platform/local_time.h"
#include "settings/settings_file.h"
#include "tests/support/demo_package.h"
#include "tests/support/example_deploy.h"

namespace ulvek::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

UpgradeWorkFolder::UpgradeWorkFolder() {
  fs::create_directories(temporary_);
  CopySampleUnpacker(work_);
  MakeDemoPackage(work_ / "download", kPackage);
  // Kept as a real installation keeps it, readable by this account only.
  fs::copy_file(ExampleDeployPath(), deploy_);
  // The default option replaces the whole mode, so the copy ends at 0600 whatever the example file
  // has.
  fs::permissions(deploy_, fs::perms::owner_read | fs::perms::owner_write);
  const SettingsFile deploy(deploy_);
  operatorUser_ = deploy.ReadText("Operator", "user", "");
  operatorPassword_ = deploy.ReadText("Demo", "operator_password", "");
  if (operatorUser_.empty() || operatorPassword_.empty()) {
    throw std::runtime_error("the demo deployment file names no operator and password: " +
                             deploy_.string());
  }
}

void UpgradeWorkFolder::MakePackage(const std::string& name,
                                    const std::vector<std::string>& extra) const {
  MakeDemoPackage(work_ / "download", name, extra);
}

SessionOptions UpgradeWorkFolder::Options(const std::string& name) const {
  SessionOptions options;
  options.language = kEnglish;
  // Taken from the example, not from the copy at deploy_: a test that edits deployFile() changes
  // child runs only.
  options.deploy = ExampleDeploySettings();
  options.localFolder = work_ / name;
  options.downloadFolder = work_ / "download";
  options.unpackerFolder = work_;
  fs::create_directories(options.localFolder);
  return options;
}

cli::DispenserPlan UpgradeWorkFolder::UpgradePlan(unsigned short port,
                                                  std::chrono::milliseconds pollPeriod) {
  cli::DispenserPlan plan;
  plan.label = "127.0.0.1:" + std::to_string(port);
  plan.portText = std::to_string(port);
  plan.connect.endpoint = EndpointOf("127.0.0.1", plan.portText);
  plan.connect.type = FindDispenserType(2);
  plan.resetMode = ResetMode::kAutomatic;
  // Stamped when the plan is built, so a plan kept for later carries an older time.
  plan.activation = Activation{false, LocalTimeText()};
  plan.packageName = kPackage;
  plan.pollPeriod = pollPeriod;
  return plan;
}

std::vector<std::string> UpgradeWorkFolder::Argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {std::string(ULVEK_BINARY_DIR) + "/ulvek-upgrade", "--deploy",
                                   deploy_.string(), "--poll-period", "100"};
  // The reading commands come first and take no upgrade options.
  if (!args.empty() && (args[0] == "history" || args[0] == "report")) {
    // Only the program's path stays: {"history"} gives {".../ulvek-upgrade", "history"}, while
    // {"--type", "2"} would follow the four default arguments.
    argv.resize(1);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Private files go below the scratch folder, so a test can see that none is left behind.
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
  // The password is not among these; Run needs PasswordInput() as its input for the program to
  // read it.
  std::vector<std::string> args = {"--user", operatorUser_,        "--password-stdin",
                                   "--type", std::to_string(type), "--package",
                                   package};
  args.insert(args.end(), dispensers.begin(), dispensers.end());
  return args;
}

std::string LocalTimeText() {
  return ulvek::platform::LocalTimeText(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S");
}

std::string Label(const SimulatedDispenser& dispenser) {
  return "127.0.0.1:" + std::to_string(dispenser.port());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty text gives
  // no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace ulvek::testing
