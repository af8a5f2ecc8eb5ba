// ulvek-upgrade run as a child process in a scratch working folder, against simulated dispensers
// on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "tests/support/child_process.h"
#include "tests/support/simulated_dispenser.h"
#include "tests/support/upgrade_work_folder.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set before kDeployFile on purpose: constants of one file are initialised in the order they are
// written, and the next path is built from this one.
const fs::path kSourceDir = ULVEK_SOURCE_DIR;
const fs::path kDeployFile = kSourceDir / "deploy.example.ini";
constexpr const char* kPackage = UpgradeWorkFolder::kPackage;
// SetUp makes this package with no content, for the case in which the unpacker produces nothing to
// send.
constexpr const char* kEmptyPackage = "empty-fw.zip";

// The lines printed for one dispenser, without their "[<label>] " prefix.
std::vector<std::string> LinesOf(const std::string& output, const std::string& label) {
  const std::string prefix = "[" + label + "] ";
  std::vector<std::string> lines;
  for (const std::string& line : Lines(output)) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// An empty part is found at position 0 and so counts as contained; a check that a secret is absent
// needs a secret that is not empty.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A loopback port on which nothing listens.
unsigned short UnusedPort() {
  // The port stays 0 in the zeroed address, which makes bind choose a free one. The socket is
  // never put into listening, and it is closed before the number is returned, so a connection
  // attempt there is refused.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // Overwrites the address with the one really bound; before this call its port is still 0.
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  // The port is stored in network byte order and has to be turned round before it is printed in an
  // address.
  return ntohs(address.sin_port);
}

// Options for a simulated dispenser of type 2; without an argument the dynamic password stays
// unset.
SimulatorOptions PlayingType2(std::optional<std::string> dynamicPassword = std::nullopt) {
  SimulatorOptions options;
  options.type = 2;
  options.dynamicPassword = std::move(dynamicPassword);
  return options;
}

// Gives each test its own work folder, because googletest builds a new fixture object per test.
// Settings, service history and leftovers of one test therefore cannot change the result of
// another. The tests start the real program in that folder and judge it by exit status, printed
// lines and what the simulated dispenser recorded.
class UpgradeRunTest : public ::testing::Test {
 protected:
  // Runs after folder_ is constructed, so the normal package is already there and this one is
  // added beside it.
  void SetUp() override { folder_.MakePackage(kEmptyPackage, {"--empty-archive"}); }

  // Checks both places a run writes to: the exchanged files in the working folder, and the folder
  // that TMPDIR points the child at. The checks do not stop at the first failure, so one run of
  // the test names each leftover file.
  void ExpectNothingLeftBehind() const {
    for (const char* name : {"RCMCommand.xml", "RCMData.xml", "RCMEvent.xml", "shell.sh"}) {
      EXPECT_FALSE(fs::exists(folder_.path() / name)) << name;
    }
    EXPECT_TRUE(fs::is_empty(folder_.temporaryFolder()));
  }

  UpgradeWorkFolder folder_;
};

// Runs two dispensers in one call and compares each one's lines with the full expected sequence.
// Lines of the two may be interleaved in any way, since LinesOf sorts them by prefix first; only
// the order within one dispenser counts.
TEST_F(UpgradeRunTest, UpgradesTwoDispensersAtOnceWithTheirOutputKeptApart) {
  SimulatedDispenser first(PlayingType2());
  SimulatedDispenser second(PlayingType2());
  const ChildResult run =
      folder_.Run(folder_.UpgradeArgs({Label(first), Label(second)}), folder_.PasswordInput());
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

  // One complete upgrade with automatic reset, in Chinese because no --language is given and the
  // folder has no stored language yet. A change to the wording or order of these messages has to
  // be made here too.
  const std::vector<std::string> expected = {
      "连接油机中...",
      "连接油机成功！",
      "发送版本到油机成功,请继续完成后面的步骤",
      "提示：发送版本到油机成功,请继续完成后面的步骤",
      "发送激活升级命令成功",
      "找到油机生成的激活升级回复文件",
      "下载成功！",
      "返回结果成功，请等待油机升级...",
      "找到油机生成的升级回复文件",
      "下载成功！",
      "返回结果成功，油机升级成功，请等待复位",
      "发送复位命令成功",
      "找到油机生成的复位回复文件",
      "下载成功！",
      "返回结果成功，油机开始复位。请最终人工确认油机升级完成",
      "提示：返回结果成功，油机开始复位。请最终人工确认油机升级完成",
      "完成：油机升级成功并开始复位",
  };
  EXPECT_EQ(LinesOf(run.out, Label(first)), expected);
  EXPECT_EQ(LinesOf(run.out, Label(second)), expected);
  // The whole output again, this time with prefixes, to check the summary line that belongs to no
  // dispenser.
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "全部 2 台油机成功（退出状态 0）");
  // The sequence has 17 lines, so two dispensers and the summary make 2 * 17 + 1 = 35.
  EXPECT_EQ(lines.size(), 2 * expected.size() + 1);  // nothing else, nothing unprefixed
  EXPECT_EQ(run.err, "");

  for (const SimulatedDispenser* dispenser : {&first, &second}) {
    // SwUpdate is the activation of the upgrade and ActivateSwUpdate is the reset: the manual
    // reset test sees the second one only after its --reset-only run.
    EXPECT_EQ(dispenser->commandsReceived(),
              (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
    EXPECT_TRUE(dispenser->eventsOfKind("rejected").empty());
    // Activated at once; the automatic reset does not wait either.
    for (const SimulatorEvent& command : dispenser->eventsOfKind("command")) {
      EXPECT_EQ(command.field("wait_activate"), "NO") << command.field("name");
    }
  }
  // conn.ini remembers the first dispenser named, as the dialog would after connecting to it.
  const SettingsFile conn(folder_.path() / "conn.ini");
  EXPECT_EQ(conn.ReadText("Server", "port", ""), std::to_string(first.port()));
  EXPECT_EQ(conn.ReadText("Server", "type", ""), "2");  // given with --type
  // The dialog's own activation and reset choices are not the command line's to change.
  EXPECT_EQ(conn.ReadText("Server", "activatetype", "<absent>"), "<absent>");
  // The default "<absent>" differs from an empty stored value, so getting it back means that the
  // key was not written at all.
  EXPECT_EQ(conn.ReadText("Server", "resettype", "<absent>"), "<absent>");
  ExpectNothingLeftBehind();
}

// Runs one child per table row and checks exit status and message. The statuses covered are 2 for
// bad usage, 3 for a refused login of operator or dispenser, 4 for a failed connection, 5 for a
// package that could not be sent, 6 for a failure reported by the dispenser and 7 for a result
// that did not come in time.
TEST_F(UpgradeRunTest, EachWayOfFailingHasItsExitStatus) {
  // One row of the table. A row expecting status 2, or one with wrongPassword, must have listening
  // set, because the loop then asks the dispenser object for its login events.
  struct Case {
    const char* name;
    bool listening;  // false: nothing listens on the port
    std::vector<std::string> simulatorArgs;
    std::vector<std::string> args;  // "ADDRESS" stands for the dispenser's address
    bool wrongPassword;
    int exitStatus;
    const char* shown;  // on stdout or stderr
  };
  // Built at run time, not as a constant, since the rows take the operator's name and the argument
  // lists from folder_.
  const std::vector<Case> cases = {
      {"bad usage",
       true,
       {},
       {"--user", folder_.operatorUser(), "--password-stdin", "ADDRESS"},
       false,
       2,
       "--package is required"},
      {"no terminal for the password",
       true,
       {},
       {"--user", folder_.operatorUser(), "--type", "2", "--package", kPackage, "ADDRESS"},
       false,
       2,
       "--password-stdin"},
      {"the same dispenser twice",
       true,
       {},
       folder_.UpgradeArgs({"ADDRESS", "ADDRESS"}),
       false,
       2,
       "named twice"},
      {"operator refused",
       true,
       {},
       folder_.UpgradeArgs({"ADDRESS"}),
       true,
       3,
       "用户名或密码不正确！"},
      {"dispenser refused the login",
       true,
       {"--refuse-login"},
       folder_.UpgradeArgs({"ADDRESS"}),
       false,
       3,
       "连接油机失败！"},
      {"connect failed", false, {}, folder_.UpgradeArgs({"ADDRESS"}), false, 4, "连接油机失败！"},
      {"unpacker produced nothing",
       true,
       {},
       folder_.UpgradeArgs({"ADDRESS"}, 2, kEmptyPackage),
       false,
       5,
       "发送版本到油机失败！"},
      {"upgrade refused",
       true,
       {"--fail-upgrade", "固件校验失败"},
       folder_.UpgradeArgs({"ADDRESS"}),
       false,
       6,
       "失败：升级结果: 油机返回失败 (固件校验失败)"},
      // The monitor waits for the upgrade result as the dialog would; the refusal is why none
      // came.
      {"activation refused",
       true,
       {"--fail-activation", "版本不符"},
       folder_.UpgradeArgs({"ADDRESS", "--timeout", "3"}),
       false,
       6,
       "失败：激活升级回复: 油机返回失败 (版本不符); 等待升级结果（RCMEvent.xml）"},
      {"no upgrade result",
       true,
       {"--no-reply", "upgrade"},
       folder_.UpgradeArgs({"ADDRESS", "--timeout", "3"}),
       false,
       7,
       "失败：等待升级结果（RCMEvent.xml）"},
      // The reason comes with the failure in text mode too.
      {"connect failed, with the reason",
       false,
       {},
       folder_.UpgradeArgs({"ADDRESS"}),
       false,
       4,
       "失败：连接油机: 失败 (connection refused"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to each failure message, which would otherwise point at the same lines
    // for all rows.
    SCOPED_TRACE(c.name);
    std::unique_ptr<SimulatedDispenser> dispenser;
    // Starts out as an address that refuses connections and is replaced below if the row wants a
    // dispenser.
    std::string address = "127.0.0.1:" + std::to_string(UnusedPort());
    if (c.listening) {
      SimulatorOptions options;
      options.extraArgs = c.simulatorArgs;
      dispenser = std::make_unique<SimulatedDispenser>(options);
      address = Label(*dispenser);
    }
    // The rows are const, so the placeholder is filled in on a copy. The port is known only once
    // the simulator has started, which is why the table cannot hold the address itself. Both
    // entries are replaced in the row that names the dispenser twice.
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "ADDRESS") arg = address;
    }
    // The password goes in as one line on standard input; adding "-wrong" makes it differ from the
    // right one whatever that is.
    const ChildResult run = folder_.Run(
        args,
        (c.wrongPassword ? folder_.operatorPassword() + "-wrong" : folder_.operatorPassword()) +
            "\n");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
    // Usage errors and step failures may go to different streams, so the two are searched
    // together.
    EXPECT_TRUE(Contains(run.out + run.err, c.shown)) << run.out << run.err;
    // Rows that wait for a missing reply pass --timeout 3, so a run near 20 seconds means that the
    // option was not obeyed.
    EXPECT_LT(run.ran, 20s);
    // Login refused by the dispenser also ends with 3 but does reach it, hence the extra test of
    // wrongPassword.
    if (c.exitStatus == 2 || (c.exitStatus == 3 && c.wrongPassword)) {
      // Refused before any dispenser was contacted.
      EXPECT_TRUE(dispenser->eventsOfKind("login").empty());
    }
    ExpectNothingLeftBehind();
  }
}

// An unreadable activation reply does not stop the upgrade: the dispenser upgrades anyway, and a
// dispenser that upgraded must be reset. The run still ends with the refused step's status.
TEST_F(UpgradeRunTest, UnreadableActivationReplyGoesOnToTheResetAndStillFails) {
  SimulatorOptions options = PlayingType2();
  // The dispenser answers the activation, but with a reply that cannot be parsed; its later
  // replies are left as they are.
  options.extraArgs = {"--malformed-reply", "activation"};
  SimulatedDispenser dispenser(options);
  const ChildResult run = folder_.Run(folder_.UpgradeArgs({Label(dispenser), "--language", "en"}),
                                      folder_.PasswordInput());
  EXPECT_EQ(run.exitStatus, 6) << run.out << run.err;
  // The second command is the reset, which shows that the run went on after the bad reply.
  EXPECT_EQ(dispenser.commandsReceived(),
            (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
  const std::vector<std::string> lines = LinesOf(run.out, Label(dispenser));
  ASSERT_FALSE(lines.empty());
  // The closing line names the step that failed, although the later steps were carried out after
  // it.
  EXPECT_EQ(lines.back(), "Failed: activate reply: the reply could not be read");
}

// A dispenser named twice is refused (port 21 is the default a dispenser without a port gets);
// SIGTERM ends a run with 143 and says so, and that the activation command is on the dispenser.
TEST_F(UpgradeRunTest, RefusesADispenserNamedTwiceAndTerminatesWith143) {
  const ChildResult usage =
      folder_.Run({"--user", folder_.operatorUser(), "--password-stdin", "--type", "2", "--port",
                   "21", "--package", kPackage, "127.0.0.1", "127.0.0.1:021"},
                  folder_.PasswordInput());
  EXPECT_EQ(usage.exitStatus, 2);
  EXPECT_TRUE(Contains(usage.err, "127.0.0.1:21 named twice")) << usage.err;

  SimulatorOptions options = PlayingType2();
  // With the upgrade result held back the run cannot finish by itself, so the signal meets it
  // while it waits.
  options.extraArgs = {"--no-reply", "upgrade"};
  SimulatedDispenser dispenser(options);
  // Started as a ChildProcess and not through folder_.Run, which returns only after the child has
  // ended and leaves no moment to send a signal.
  ChildProcess child(folder_.Argv(folder_.UpgradeArgs({Label(dispenser)})), folder_.path(),
                     folder_.PasswordInput(), folder_.Environment());
  // The first reply is the one to the activation, so from here on SwUpdate is known to have
  // reached the dispenser. An earlier signal could end the run with a different last line.
  ASSERT_TRUE(dispenser.waitForEvent("reply", 30s));
  child.Signal(SIGTERM);
  const ChildResult run = child.Wait(15s);
  // 128 plus the signal number, as shells report it: SIGTERM is 15, which gives 143.
  EXPECT_EQ(run.exitStatus, 143) << run.out << run.err;
  const std::vector<std::string> lines = LinesOf(run.out, Label(dispenser));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "失败：已终止; 激活升级命令 SwUpdate 已在油机上");
  ExpectNothingLeftBehind();
}

// Ctrl-C in the middle of an upload says what may be left on the dispenser.
TEST_F(UpgradeRunTest, InterruptDuringAnUploadNamesThePartialFile) {
  // The large package together with the limited upload rate keeps the transfer going long enough
  // for the signal to arrive in the middle of it.
  folder_.MakePackage("big-fw.zip", {"--size", "3000000"});
  SimulatorOptions options = PlayingType2();
  options.extraArgs = {"--upload-rate", "500000"};
  SimulatedDispenser dispenser(options);
  std::vector<std::string> args = folder_.UpgradeArgs({Label(dispenser)}, 2, "big-fw.zip");
  args.insert(args.end(), {"--language", "en"});
  ChildProcess child(folder_.Argv(args), folder_.path(), folder_.PasswordInput(),
                     folder_.Environment());
  // STOR is the FTP command that opens the upload. Waiting for it makes sure that the file has
  // been started on the dispenser, which the message expected below depends on.
  ASSERT_TRUE(dispenser.waitForOutput("CMD STOR big-fw.zip.gz", 60s));
  child.Signal(SIGINT);
  const ChildResult run = child.Wait(15s);
  // SIGINT is signal 2, so the status is 128 + 2 = 130.
  EXPECT_EQ(run.exitStatus, 130) << run.out << run.err;
  const std::vector<std::string> lines = LinesOf(run.out, Label(dispenser));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "Failed: Interrupted; a partial firmware file may remain on the dispenser: "
            "big-fw.zip.gz");
}

// A past activation time is warned of, not silently taken.
TEST_F(UpgradeRunTest, WarnsOfAnActivationTimeInThePast) {
  SimulatedDispenser dispenser(PlayingType2());
  std::vector<std::string> args = folder_.UpgradeArgs({Label(dispenser)});
  // English is asked for because the expected warning is compared in English.
  args.insert(args.end(), {"--language", "en", "--activate-at", "2001/02/03 04:05:06"});
  const ChildResult run = folder_.Run(args, folder_.PasswordInput());
  // The warning does not stop the run: the upgrade is still carried out and ends with 0.
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "warning: the activation time 2001/02/03 04:05:06 is already past"))
      << run.err;
}

// Two runs against the same dispenser: the first upgrades and stops before the reset, the second
// sends only the reset. The simulator has to live through both, as its command list is checked
// after each.
TEST_F(UpgradeRunTest, ManualResetStopsAfterTheUpgradeAndResetOnlyFinishesLater) {
  SimulatedDispenser dispenser(PlayingType2());
  std::vector<std::string> args = folder_.UpgradeArgs({Label(dispenser)});
  args.insert(args.end(),
              {"--manual-reset", "--language", "en", "--activate-at", "2030/01/02 03:04:05"});
  const ChildResult upgraded = folder_.Run(args, folder_.PasswordInput());
  ASSERT_EQ(upgraded.exitStatus, 0) << upgraded.out << upgraded.err;
  const std::vector<std::string> upgradeLines = LinesOf(upgraded.out, Label(dispenser));
  const std::string manualResetText =
      "The return result is successful, dispenser upgrade is successful, please  activate reset "
      "manually";
  // Guards the index size() - 3 below, which would wrap round to a huge number on a shorter list.
  ASSERT_GE(upgradeLines.size(), 3u);
  EXPECT_EQ(upgradeLines[upgradeLines.size() - 3], manualResetText);
  // The result text appears twice, once as a status line and once as the message the dialog would
  // show.
  EXPECT_EQ(upgradeLines[upgradeLines.size() - 2], "Message: " + manualResetText);
  EXPECT_EQ(upgradeLines.back(),
            "Done: the dispenser was upgraded; reset it later with --reset-only");
  // No ActivateSwUpdate yet, so the first run really left the reset undone.
  EXPECT_EQ(dispenser.commandsReceived(), std::vector<std::string>{"SwUpdate"});

  // The second call leaves port, type and language to conn.ini, as the dialog would restore them.
  ASSERT_TRUE(SettingsFile(folder_.path() / "conn.ini").WriteText("Language", "LanguageType", "1"));
  // The address has no port here. The simulator's port is a changing one, so the run reaches it,
  // and prints the label that LinesOf looks for, only if the port was read back from conn.ini.
  const ChildResult reset = folder_.Run(
      {"--user", folder_.operatorUser(), "--password-stdin", "--reset-only", "127.0.0.1"},
      folder_.PasswordInput());
  ASSERT_EQ(reset.exitStatus, 0) << reset.out << reset.err;
  const std::vector<std::string> resetLines = LinesOf(reset.out, Label(dispenser));
  EXPECT_EQ(resetLines, (std::vector<std::string>{
                            "Connecting Dispenser...",
                            "Connect Dispenser Successfully！",
                            "Reset command sent successfully",
                            "Find the reset reply file generated by the dispenser",
                            "Download Successfully！",
                            // One line, split for width.
                            // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                            "The return result is successful, the dispenser starts to reset. "
                            "Finally, please confirm the upgrade is completed manually",
                            "Message: The return result is successful, the dispenser starts to "
                            "reset. Finally, please confirm the upgrade is completed manually",
                            "Done: the dispenser starts to reset",
                        }));
  // A run with one dispenser has its own wording of the summary, without a count.
  EXPECT_EQ(Lines(reset.out).back(), "The dispenser succeeded (exit status 0)");
  // The list covers both runs: SwUpdate came from the first, ActivateSwUpdate from this one.
  EXPECT_EQ(dispenser.commandsReceived(),
            (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
  // Entry 0 is the activation and entry 1 the reset. An automatic reset sends wait_activate as NO,
  // as the test with two dispensers checks, while a manual one sends YES.
  const std::vector<SimulatorEvent> commands = dispenser.eventsOfKind("command");
  ASSERT_EQ(commands.size(), 2u);
  // Delayed activation at the time given.
  EXPECT_EQ(commands[0].field("wait_activate"), "YES");
  // The single value of --activate-at arrives split at the space: "2030/01/02 03:04:05" becomes
  // this date and the time below.
  EXPECT_EQ(commands[0].field("date"), "2030/01/02");
  EXPECT_EQ(commands[0].field("time"), "03:04:05");
  // The reset goes out as the dialog's manual reset button sends it.
  EXPECT_EQ(commands[1].field("wait_activate"), "YES");
  ExpectNothingLeftBehind();
}

// Interrupts a run that waits for the upgrade result. The dispenser already has the activation
// command by then and may go on by itself, so the last line has to say so besides naming the
// interruption.
TEST_F(UpgradeRunTest, AnInterruptStopsTheRunAndLeavesNothingBehind) {
  SimulatorOptions options = PlayingType2();
  options.extraArgs = {"--no-reply", "upgrade"};
  SimulatedDispenser dispenser(options);
  ChildProcess child(folder_.Argv(folder_.UpgradeArgs({Label(dispenser)})), folder_.path(),
                     folder_.PasswordInput(), folder_.Environment());
  ASSERT_TRUE(dispenser.waitForEvent("reply", 30s));  // the activation reply: now it waits
  child.Signal(SIGINT);
  const ChildResult run = child.Wait(15s);
  EXPECT_EQ(run.exitStatus, 130) << run.out << run.err;
  const std::vector<std::string> lines = LinesOf(run.out, Label(dispenser));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "失败：已中断; 激活升级命令 SwUpdate 已在油机上");
  ExpectNothingLeftBehind();
}

// Follows one successful run with --json and checks two things: that neither password can be seen
// from outside, and that the events describe the run completely and in order.
TEST_F(UpgradeRunTest, PasswordsStayOutOfTheArgumentsAndTheJsonOutput) {
  const std::string dynamicPassword = "Dyn-Secret-4417";
  SimulatedDispenser dispenser(PlayingType2(dynamicPassword));
  std::vector<std::string> args = folder_.UpgradeArgs({Label(dispenser)});
  args.insert(args.end(), {"--dynamic-password", "--json"});
  // Two lines on standard input, read in this order: the operator's password, then the dynamic one
  // that --dynamic-password asks for.
  ChildProcess child(folder_.Argv(args), folder_.path(),
                     folder_.operatorPassword() + "\n" + dynamicPassword + "\n",
                     folder_.Environment());
  // Taken before Wait, while the process still exists and its command line can be read.
  const std::string commandLine = child.VisibleCommandLine();
  const ChildResult run = child.Wait(60s);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

  EXPECT_TRUE(Contains(commandLine, "--password-stdin"));  // the real command line was read
  for (const std::string& secret : {folder_.operatorPassword(), dynamicPassword}) {
    EXPECT_FALSE(Contains(commandLine, secret));
    EXPECT_FALSE(Contains(run.out, secret));
    EXPECT_FALSE(Contains(run.err, secret));
  }
  // The dispenser was logged in to with the dynamic password.
  const std::vector<SimulatorEvent> logins = dispenser.eventsOfKind("login");
  ASSERT_EQ(logins.size(), 1u);
  // The simulator records which kind of password was used, not the password.
  EXPECT_EQ(logins[0].field("password"), "dynamic");

  // Every line is one JSON object; the events tell the whole story in order.
  std::vector<std::string> stages;
  std::vector<std::string> steps;
  std::vector<std::string> waits;
  // Overwritten by each progress event of the package, so after the loop it holds the final count.
  std::string lastProgress;
  std::optional<SimulatorEvent> last;
  for (const std::string& line : Lines(run.out)) {
    // The program writes its events in the same one-object-per-line form as the simulator, so the
    // simulator's parser is used for both.
    const std::optional<SimulatorEvent> event = ParseSimulatorEvent(line);
    ASSERT_TRUE(event) << line;
    if (event->kind() == "stage") stages.push_back(event->field("from") + ">" + event->field("to"));
    if (event->kind() == "step")
      steps.push_back(event->field("step") + ":" + event->field("outcome"));
    if (event->kind() == "waiting") {
      // Recorded as reply:file while something is awaited and as "none" once nothing is. Fields
      // are compared as text, so the JSON value true reads as "true".
      waits.push_back(event->field("awaiting") == "true"
                          ? event->field("reply") + ":" + event->field("file")
                          : "none");
    }
    // Progress of other transferred files is passed over, as it would replace the count of the
    // package.
    if (event->kind() == "progress" && event->field("file") == std::string(kPackage) + ".gz") {
      lastProgress = event->field("sent") + "/" + event->field("total");
    }
    // The final event speaks for the whole run and is the one kind that need not name a dispenser.
    if (event->kind() != "final") {
      EXPECT_EQ(event->field("dispenser"), Label(dispenser)) << line;
    }
    last = event;
  }
  // A full run goes through stages 1 to 4 and returns to 0, where it began.
  EXPECT_EQ(stages, (std::vector<std::string>{"0>1", "1>2", "2>3", "3>4", "4>0"}));
  // Each change of what is awaited is an event of its own.
  EXPECT_EQ(waits,
            (std::vector<std::string>{"activation_reply:RCMData.xml", "upgrade_result:RCMEvent.xml",
                                      "none", "reset_reply:RCMData.xml", "none"}));
  EXPECT_EQ(steps, (std::vector<std::string>{"connect:succeeded", "send_version:succeeded",
                                             "activate:succeeded", "activation_reply:succeeded",
                                             "upgrade_result:succeeded", "reset:succeeded",
                                             "reset_reply:succeeded"}));
  // The size is taken from the file as it arrived at the dispenser. For a file of 1000 bytes the
  // last progress has to be "1000/1000".
  const auto gz = fs::file_size(dispenser.transferFolder() / (std::string(kPackage) + ".gz"));
  EXPECT_EQ(lastProgress, std::to_string(gz) + "/" + std::to_string(gz));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->kind(), "final");
  EXPECT_EQ(last->field("exit_status"), "0");
  EXPECT_EQ(last->field("success"), "true");
}

// A deployment file others can read is named once at start, in the run's language; one kept to
// this account is not.
TEST_F(UpgradeRunTest, WarnsOnceOfADeploymentFileOthersCanRead) {
  // With nothing listening, each run gets through its start, where the warning is due, and then
  // ends quickly with status 4.
  const std::string nowhere = "127.0.0.1:" + std::to_string(UnusedPort());
  // 0640 and 0604 each open the file in one way only, to the group or to everyone else, so neither
  // check can hide behind the other.
  const struct {
    fs::perms mode;
    const char* language;
    const char* warning;  // "" for none
  } cases[] = {
      {fs::perms(0600), "en", ""},
      {fs::perms(0400), "en", ""},
      {fs::perms(0640), "en", "can be read by other accounts of this computer"},
      {fs::perms(0604), "en", "can be read by other accounts of this computer"},
      {fs::perms(0644), "zh", "可被本机的其他账户读取"},
  };
  for (const auto& c : cases) {
    // Printed as a decimal number: 0640 shows up as 416 and 0600 as 384.
    SCOPED_TRACE(static_cast<unsigned>(c.mode));
    fs::permissions(folder_.deployFile(), c.mode);
    const ChildResult run = folder_.Run({"--user", folder_.operatorUser(), "--password-stdin",
                                         "--reset-only", "--language", c.language, nowhere},
                                        folder_.PasswordInput());
    EXPECT_EQ(run.exitStatus, 4) << run.out << run.err;
    int warnings = 0;
    for (const std::string& line : Lines(run.err)) {
      if (Contains(line, "deploy.ini")) ++warnings;
      if (*c.warning != '\0') {
        // Reads as: a line that names deploy.ini must also carry the expected warning. Other lines
        // on stderr are let through.
        EXPECT_TRUE(!Contains(line, "deploy.ini") || Contains(line, c.warning)) << line;
      }
    }
    EXPECT_EQ(warnings, *c.warning == '\0' ? 0 : 1) << run.err;
  }
  fs::permissions(folder_.deployFile(), fs::perms(0600));
}

// A run killed while it sends leaves its scratch folders behind, the unscrambled archive and the
// firmware in them. The next start removes them and says so once; what it uses itself goes at
// its end as always.
TEST_F(UpgradeRunTest, TheNextStartRemovesWhatAKilledRunLeftBehind) {
  {
    // At this low rate the upload is still running when the kill arrives, so the scratch files are
    // in use at that moment.
    SimulatorOptions slow = PlayingType2();
    slow.extraArgs = {"--upload-rate", "20000"};
    SimulatedDispenser dispenser(slow);
    ChildProcess child(folder_.Argv(folder_.UpgradeArgs({Label(dispenser)})), folder_.path(),
                       folder_.PasswordInput(), folder_.Environment());
    ASSERT_TRUE(dispenser.waitForOutput(std::string("CMD STOR ") + kPackage + ".gz", 60s));
    // SIGKILL cannot be caught, so the program gets no chance to clean up, unlike with SIGINT or
    // SIGTERM.
    child.Signal(SIGKILL);
    child.Wait(15s);
  }
  // Makes sure that the killed run did leave the compressed firmware behind; without that, the
  // second run would have nothing to remove and the test would prove nothing.
  bool firmwareLeft = false;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.temporaryFolder())) {
    if (entry.path().filename() == std::string(kPackage) + ".gz") firmwareLeft = true;
  }
  ASSERT_TRUE(firmwareLeft) << "the killed run left no firmware to clean up";

  SimulatedDispenser dispenser(PlayingType2());
  std::vector<std::string> args = folder_.UpgradeArgs({Label(dispenser)});
  args.insert(args.end(), {"--language", "en"});
  const ChildResult run = folder_.Run(args, folder_.PasswordInput());
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  // The notice has to come exactly once, however many folders were removed.
  int notices = 0;
  for (const std::string& line : Lines(run.err)) {
    if (Contains(line, "that earlier runs left behind when they ended without cleaning up")) {
      ++notices;
      EXPECT_TRUE(line.starts_with("ulvek-upgrade: warning: Removed ")) << line;
    }
  }
  EXPECT_EQ(notices, 1) << run.err;
  ExpectNothingLeftBehind();
}

// What a server says back and what a dispenser's reply says may repeat a password: neither the
// output (text or JSON) nor the service history shows it.
TEST_F(UpgradeRunTest, PasswordsInRepliesAreMaskedEverywhere) {
  // Read from the example file, which the work folder copies for its runs, so this is the password
  // the child uses.
  const std::string password = SettingsFile(kDeployFile).ReadText("Dispenser", "password_a", "");
  // An empty password would be found in each text, and the checks below could not hold.
  ASSERT_FALSE(password.empty());
  // Both texts also join the password to other characters (_old, a leading x, or itself twice), so
  // masking that looks only for separate words would fail. The first uses placeholders, the second
  // contains the password directly.
  const std::vector<std::vector<std::string>> faults = {
      {"--refusal", "user {user} pass {password}; retry with {password}_old or x{password}"},
      {"--fail-upgrade", "the key " + password + " is wrong; " + password + password + " too"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault[0]);
    // Chooses the output form: --json stands alone, while --language gets its value "en" below and
    // leaves the output as text.
    for (const char* format : {"--json", "--language"}) {
      SimulatorOptions options = PlayingType2();
      options.extraArgs = fault;
      SimulatedDispenser dispenser(options);
      std::vector<std::string> args = folder_.UpgradeArgs({Label(dispenser)});
      args.emplace_back(format);
      if (std::string(format) == "--language") args.emplace_back("en");
      const ChildResult run = folder_.Run(args, folder_.PasswordInput());
      EXPECT_NE(run.exitStatus, 0);
      // Shows that the reply did reach the output with the password replaced; its absence alone
      // would also be met by printing no reply.
      EXPECT_TRUE(Contains(run.out, "***")) << run.out;
      EXPECT_FALSE(Contains(run.out, password)) << run.out;
      EXPECT_FALSE(Contains(run.err, password)) << run.err;
      // The -wal file is SQLite's write-ahead log, where recent entries may stand before they
      // reach the database. A file that does not exist reads as empty here.
      for (const char* file : {"service-history.db", "service-history.db-wal"}) {
        std::ifstream in(folder_.path() / file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_FALSE(Contains(bytes, password)) << file;
      }
    }
  }
}

}  // namespace
}  // namespace ulvek::testing
