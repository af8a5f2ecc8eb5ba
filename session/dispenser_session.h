#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "firmware/unpacker.h"
#include "ftp/ftp_connection.h"
#include "session/session_front_end.h"
#include "session/session_observer.h"
#include "settings/deploy_settings.h"
#include "settings/language.h"

namespace ulvek {

class SharedFirmware;

// Which conn.ini keys the operations remember. The dialog remembers all of them; the command line
// only those its options set, so that it leaves the dialog's own choices alone.
struct RememberedSettings {
  bool address = true;         // "IP" and "port", after a connect
  bool type = true;            // "type", after a connect
  bool activationType = true;  // "activatetype", after the activation command
  bool resetType = true;       // "resettype", after a reset command
};

struct SessionOptions {
  int language = kChinese;
  RememberedSettings remember;
  DeploySettings deploy;  // service accounts, dynamic-password key, package factor
  std::filesystem::path settingsPath = "./conn.ini";
  // Where the command file, the reply copies and the unpacking script are written.
  std::filesystem::path localFolder = ".";
  // Where the packages lie.
  std::filesystem::path downloadFolder = "./download";
  // Where the unpacker's own files lie (rar.sh and 7z/, or rar.bat and 7z\ on Windows); the
  // unpacking script runs here.
  std::filesystem::path unpackerFolder = ".";
  FtpTimeouts ftpTimeouts;
  std::chrono::milliseconds unpackTimeout{60000};
  // Hears the facts of each step (the service history); none when null. Outlives the session.
  SessionObserver* observer = nullptr;
  // Firmware unpacked once for all sessions of a run that send the same package; none when null
  // (each session unpacks in its own scratch folder). Outlives the session.
  SharedFirmware* sharedFirmware = nullptr;
};

// One dispenser connection and the upgrade driven over it. Every operation runs on the session's
// own worker thread, one after another in the order they were asked for; the calls below only
// queue them and return at once. Results reach the front end as log lines, messages and button
// states, exactly in the order the operations report them.
class DispenserSession {
 public:
  DispenserSession(SessionOptions options, SessionFrontEnd& frontEnd,
                   std::unique_ptr<Unpacker> unpacker = MakePlatformUnpacker());
  // Abandons whatever runs, then removes the scratch folder.
  ~DispenserSession();
  DispenserSession(const DispenserSession&) = delete;
  DispenserSession& operator=(const DispenserSession&) = delete;

  // The connect button: drop the old connection, log in with the account of the dispenser type
  // (or the dynamic password), report, remember IP, port and type in conn.ini.
  void Connect();
  // The send-version button: `selectedVersion` is the chosen package name, empty when none.
  void SendVersion(std::optional<std::string> selectedVersion);
  // The activate-upgrade button.
  void SendActivateCommand();
  // The manual reset button.
  void SendResetCommand();
  // One pass of the reply monitor, when connected and no pass is queued or running.
  void Poll();
  // Runs Poll() every `period` from a timer of the session's own (the command line and the tests;
  // the dialog ticks Poll() from its own timer).
  void StartPolling(std::chrono::milliseconds period);
  void StopPolling();
  // Closes the connection after what is queued (the Exit button's first step).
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
