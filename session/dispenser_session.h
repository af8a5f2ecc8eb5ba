#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "firmware/unpacker.h"
#include "ftp/ftp_connection.h"
#include "session/session_events.h"
#include "session/session_inputs.h"
#include "settings/deploy_settings.h"
#include "settings/language.h"

namespace ulvek {

class SharedFirmware;

struct SessionOptions {
  Language language = kChinese;
  DeploySettings deploy;  // service accounts, dynamic-password key, package factor
  // Where the command file, the reply copies and the unpacking script are written.
  std::filesystem::path localFolder = ".";
  // Where the packages lie.
  std::filesystem::path downloadFolder = "./download";
  // Where the unpacker's own files lie (rar.sh and 7z/, or rar.bat and 7z\ on Windows); the
  // unpacking script runs here.
  std::filesystem::path unpackerFolder = ".";
  FtpTimeouts ftpTimeouts;
  std::chrono::milliseconds unpackTimeout{60000};
  // Hears every event before the front end does (the service history); none when null. Outlives
  // the session.
  SessionEvents* observer = nullptr;
  // Firmware unpacked once for all sessions of a run that send the same package; none when null
  // (each session unpacks in its own scratch folder). Outlives the session.
  SharedFirmware* sharedFirmware = nullptr;
};

// One dispenser connection and the upgrade driven over it. Every operation runs on the session's
// own worker thread, one after another in the order they were asked for; the calls below only
// queue them and return at once. What happens reaches the front end as events, exactly in the
// order the operations report them.
class DispenserSession {
 public:
  DispenserSession(SessionOptions options, SessionEvents& frontEnd,
                   std::unique_ptr<Unpacker> unpacker = MakePlatformUnpacker());
  // Abandons whatever runs, then removes the scratch folder.
  ~DispenserSession();
  DispenserSession(const DispenserSession&) = delete;
  DispenserSession& operator=(const DispenserSession&) = delete;

  // Drops the old connection and logs in at `request.endpoint` with the account of the dispenser
  // type (or the dynamic password). The type becomes the one chosen (see ChooseDispenserType).
  void Connect(ConnectRequest request);
  // Sends the package `version` names; empty when none is selected, which is reported.
  void SendVersion(std::optional<std::string> version);
  // Drops the activation command.
  void Activate(Activation when);
  // Drops the reset command of `type` (`Reset` or `ActivateSwUpdate`), waiting as `mode` says.
  void Reset(ResetMode mode, std::optional<DispenserType> type);

  // The operator's standing choices, which the reply monitor reads at the moment of each test:
  // the dispenser type (which folders it walks into) and the reset mode (whether it resets on its
  // own after a successful upgrade). They take effect at once, also for a pass under way.
  void ChooseDispenserType(std::optional<DispenserType> type);
  void ChooseResetMode(ResetMode mode);

  // One pass of the reply monitor, when connected and no pass is queued or running.
  void Poll();
  // Runs Poll() every `period` from a timer of the session's own (the command line and the tests;
  // the dialog ticks Poll() from its own timer).
  void StartPolling(std::chrono::milliseconds period);
  void StopPolling();
  // Closes the connection after what is queued (the first step of leaving).
  void Disconnect();

  // Cancels the running operation (network waits end within a fraction of a second, a waiting
  // message is released), drops what is queued, closes the connection and stops the worker.
  void Abandon();
  // Waits until nothing is queued or running. False on timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);

  bool IsConnected() const;
  ulvek::UpgradeStage Stage() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ulvek
