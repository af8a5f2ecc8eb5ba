#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/dispenser_session.h"
#include "session/session_context.h"
#include "settings/deploy_settings.h"
#include "tests/support/example_deploy.h"
#include "tests/support/recording_front_end.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"

namespace ulvek::testing {

// The simulated dispenser playing `type`, with fault switches and an extra dynamic password.
SimulatorOptions Simulator(int type, std::vector<std::string> extraArgs = {},
                           std::optional<std::string> dynamicPassword = std::nullopt);

// Short network timeouts, so that failures end quickly.
FtpTimeouts QuickTimeouts();

// A working folder of its own for every test: conn.ini, the local working files, the package
// folder and the unpacker's files all lie in it.
class SessionTest : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::seconds(15);
  static constexpr auto kPollPeriod = std::chrono::milliseconds(50);

  SessionOptions Options(Language language = kChinese) const;
  // Controls that point at `sim` with the given dispenser type.
  static OperatorControls ControlsFor(const SimulatedDispenser& sim, int typeIndex);

  // A session over the recording front end; `unpacker_` shows what the session's unpacker did.
  OperatedSession MakeSession(Language language = kChinese);
  // Direct access to the operations, without the worker thread.
  std::unique_ptr<SessionContext> MakeContext(Language language = kChinese);

  // Connects and waits for the outcome; a failed connect fails the test.
  void ConnectAndWait(DispenserSession& session);

  // A "Server" value of this test's conn.ini, "<absent>" when the key is missing.
  std::string Setting(std::string_view key) const;
  // Files and folders in the working folder other than conn.ini and what the test put there.
  std::vector<std::string> Leftovers() const;

  // Copies the POSIX unpacker (rar.sh and 7z/) into the working folder.
  void InstallUnpacker() const;
  // Makes the installed unpacker run for half a minute instead of extracting anything.
  void MakeUnpackerHang() const;
  // Makes the installed unpacker extract everything and then end with a failure status.
  void MakeUnpackerFailAfterExtracting() const;
  // Makes `link` a symbolic link to `target` (which the Linux side makes in a Windows build:
  // neither the Windows runtime library nor Wine can).
  static void MakeSymbolicLink(const std::filesystem::path& target,
                               const std::filesystem::path& link);
  // Makes a demo package in the package folder with scripts/make_demo_package.py.
  void MakePackage(const std::string& name, const std::vector<std::string>& extraArgs = {}) const;
  // Puts a firmware pair into both transfer folders of the simulator, so that it accepts an
  // activation without a version sent first.
  static void PlaceFirmware(const SimulatedDispenser& sim);

  ScratchFolder work_;
  RecordingFrontEnd frontEnd_;
  Unpacker* unpacker_ = nullptr;  // owned by the last session made
};

}  // namespace ulvek::testing
