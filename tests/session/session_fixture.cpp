/*
 * Sets up what the session tests share: option values, operator controls, sessions and contexts
 * over one recording front end, and the packages and unpacker scripts they work on. Everything on
 * disk lies under `work_`, which the options name as both the local and the unpacker folder, so a
 * script changed here is the one a session runs. Tests install the unpacker first and then, if
 * needed, alter it. Controls have to be set on the front end before a session connects, and
 * `unpacker_` follows whichever session or context was made last.
 */
#include "tests/session/session_fixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <set>

#include "settings/settings_file.h"
#include "tests/support/demo_package.h"

namespace ulvek::testing {

namespace fs = std::filesystem;

SimulatorOptions Simulator(int type, std::vector<std::string> extraArgs,
                           std::optional<std::string> dynamicPassword) {
  SimulatorOptions options;
  options.type = type;
  options.extraArgs = std::move(extraArgs);
  options.dynamicPassword = std::move(dynamicPassword);
  options.replyDelaySeconds = 0.2;
  return options;
}

FtpTimeouts QuickTimeouts() {
  FtpTimeouts timeouts;
  timeouts.connect = std::chrono::milliseconds(2000);
  timeouts.response = std::chrono::milliseconds(3000);
  timeouts.accept = std::chrono::milliseconds(3000);
  timeouts.stall = std::chrono::milliseconds(3000);
  return timeouts;
}

SessionOptions SessionTest::Options(Language language) const {
  SessionOptions options;
  options.language = language;
  options.deploy = ExampleDeploySettings();
  options.localFolder = work_.path();
  options.downloadFolder = work_ / "download";
  options.unpackerFolder = work_.path();
  options.ftpTimeouts = QuickTimeouts();
  options.unpackTimeout = std::chrono::seconds(30);
  return options;
}

// Copies `typeIndex` without checking it against the simulator, so the caller has to pass the type
// the simulator was started with. The port is read from `sim`, so each simulator needs controls of
// its own.
OperatorControls SessionTest::ControlsFor(const SimulatedDispenser& sim, int typeIndex) {
  OperatorControls controls;
  controls.ipText = "127.0.0.1";
  controls.portText = std::to_string(sim.port());
  controls.typeIndex = typeIndex;
  controls.activationTypeIndex = 0;
  controls.activationTimeText = "2025/03/01 08:30:00";
  controls.resetTypeIndex = 0;
  return controls;
}

OperatedSession SessionTest::MakeSession(Language language) {
  std::unique_ptr<Unpacker> unpacker = MakePlatformUnpacker();
  // Taken before the move below, which leaves the local pointer null.
  unpacker_ = unpacker.get();
  OperatedSession session(new DispenserSession(Options(language), frontEnd_, std::move(unpacker)),
                          ForgetAndDelete{&frontEnd_});
  frontEnd_.RememberSettingsIn(work_ / "conn.ini");
  frontEnd_.Operate(*session);
  return session;
}

// Unlike MakeSession, this neither names a settings file nor connects the front end to the result;
// the caller passes the context to the operations itself.
std::unique_ptr<SessionContext> SessionTest::MakeContext(Language language) {
  std::unique_ptr<Unpacker> unpacker = MakePlatformUnpacker();
  unpacker_ = unpacker.get();
  return std::make_unique<SessionContext>(Options(language), frontEnd_, std::move(unpacker));
}

void SessionTest::ConnectAndWait(DispenserSession& session) {
  // Counted before the press: with two connects already recorded the wait is for the third, so an
  // old outcome is not taken for the new one. Counting afterwards could include the new step and
  // wait for one that never comes.
  const std::size_t connectsBefore = [this] {
    std::size_t count = 0;
    for (const FrontEndCall& call : frontEnd_.Calls()) {
      if (call.kind == FrontEndCall::Kind::kStep && call.step == SessionStep::kConnect) ++count;
    }
    return count;
  }();
  frontEnd_.PressConnect(session);
  const auto outcome =
      frontEnd_.WaitForStep(SessionStep::kConnect, kWait, static_cast<int>(connectsBefore) + 1);
  // A failed ASSERT leaves only this function; the calling test carries on.
  ASSERT_EQ(outcome, StepOutcome::kSucceeded);
  ASSERT_TRUE(session.IsConnected());
}

std::string SessionTest::Setting(std::string_view key) const {
  return SettingsFile(work_ / "conn.ini").ReadText(settings_keys::kServerSection, key, "<absent>");
}

// Looks only at the top level, so files inside `download` or `7z` are not reported. The order of
// the names is unspecified.
std::vector<std::string> SessionTest::Leftovers() const {
  static const std::set<std::string> expected = {"conn.ini", "download", "rar.sh", "rar.bat", "7z"};
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(work_.path())) {
    const std::string name = entry.path().filename().string();
    if (expected.count(name) == 0) found.push_back(name);
  }
  return found;
}

void SessionTest::InstallUnpacker() const {
#ifdef _WIN32
  const fs::path examples = fs::path(ULVEK_SOURCE_DIR) / "examples";
  fs::copy_file(examples / "windows" / "rar.bat", work_ / "rar.bat");
  // copy_file does not create parent folders, so this comes first. It also refuses to overwrite,
  // so a second install in the same folder throws.
  fs::create_directory(work_ / "7z");
  fs::copy_file(fs::path(ULVEK_WINDOWS_7ZIP), work_ / "7z" / "7z.exe");
#else
  CopySampleUnpacker(work_.path());
#endif
}

void SessionTest::MakeUnpackerHang() const {
#ifdef _WIN32
  // Ends only when the session stops the job it runs in.
  std::ofstream(work_ / "rar.bat", std::ios::binary | std::ios::trunc)
      << "@echo off\r\n:again\r\ngoto again\r\n";
#else
  // Truncating the installed file keeps its permission bits, so it stays executable. Without
  // InstallUnpacker there is no `7z` folder and nothing is written.
  std::ofstream(work_ / "7z" / "7z", std::ios::trunc) << "#!/bin/sh\nsleep 30\n";
#endif
}

// Swaps only the script's final status, for example `exit "$status"` for `exit 3`, so the
// extracting steps before it still run.
void SessionTest::MakeUnpackerFailAfterExtracting() const {
#ifdef _WIN32
  const fs::path path = work_ / "rar.bat";
  const std::string ending = "exit /b %status%";
  const std::string failing = "exit /b 3";
#else
  const fs::path path = work_ / "rar.sh";
  const std::string ending = "exit \"$status\"";
  const std::string failing = "exit 3";
#endif
  // Binary mode keeps a batch file's line endings as they are.
  std::ifstream in(path, std::ios::binary);
  std::string script((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::size_t at = script.find(ending);
  // Stops a test from running with an unaltered script. A missing script reads as empty and fails
  // here too.
  ASSERT_NE(at, std::string::npos) << path;
  script.replace(at, ending.size(), failing);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << script;
}

void SessionTest::MakeSymbolicLink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  ASSERT_EQ(RunProgram({"/bin/ln", "-s", target.string(), link.string()}), 0) << link;
#else
  fs::create_symlink(target, link);
#endif
}

void SessionTest::MakePackage(const std::string& name,
                              const std::vector<std::string>& extraArgs) const {
  MakeDemoPackage(work_ / "download", name, extraArgs);
}

void SessionTest::PlaceFirmware(const SimulatedDispenser& sim) {
  for (const fs::path& folder :
       {sim.transferFolder(), sim.root() / "home" / "ULVEK" / "Transfer"}) {
    // Accepts folders that already exist, so this works whether or not the simulator has made
    // them.
    fs::create_directories(folder);
    std::ofstream(folder / "fw.zip.gz", std::ios::binary) << "firmware";
    std::ofstream(folder / "fw.zip.ai", std::ios::binary) << "image";
  }
}

}  // namespace ulvek::testing
