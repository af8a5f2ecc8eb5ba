#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "session/session_events.h"
#include "session/settings_memory.h"

class QObject;

namespace ulvek {

// The main dialog's side of a dispenser session. The session calls in from its worker thread;
// everything that touches widgets is handed to the user-interface thread in call order. The worker
// never waits for the user-interface thread, except for a poll pass's message box, which it must
// see closed before it goes on. The operator's choices are remembered in conn.ini on the worker's
// side, at the moment the step that made them ends.
class DialogFrontEnd final : public SessionEvents {
 public:
  // What the dialog does on its own thread for each report.
  struct Surface {
    std::function<void(const std::string& line)> appendLog;
    // The dispenser takes the activate command from now on.
    std::function<void()> activationOpened;
    std::function<void(const std::string& name, std::uint64_t sent, std::uint64_t total)>
        showUploadProgress;
    std::function<void(bool busy)> busyChanged;
    // The upgrade stage moved; none when the dialog does not follow it.
    std::function<void(UpgradeStage from, UpgradeStage to)> stageChanged;
    // What the reply monitor waits for; `wait.awaiting` false clears the status.
    std::function<void(const ReplyWait& wait)> showReplyWait;
    // Runs a modal message box and returns once it is closed.
    std::function<void(const std::string& text)> showMessage;
    // Opens a modal message box and returns at once; the box closes itself when answered.
    std::function<void(const std::string& text)> openMessage;
  };

  // Must be constructed on the user-interface thread. `settingsPath` is the dialog's conn.ini.
  DialogFrontEnd(Surface surface, std::filesystem::path settingsPath);
  ~DialogFrontEnd() override;
  DialogFrontEnd(const DialogFrontEnd&) = delete;
  DialogFrontEnd& operator=(const DialogFrontEnd&) = delete;

  // The dialog gives a connect command with these texts as the operator entered them.
  void ConnectAsked(std::string ipText, std::string portText, int typeIndex) {
    memory_.ConnectAsked(std::move(ipText), std::move(portText), typeIndex);
  }

  // From now on nothing more reaches the dialog, and a worker waiting for a message box goes on
  // at once. Called before the dialog closes, so that closing never waits for the operator.
  void BeginShutdown();
  bool ShuttingDown() const;

  void AppendLog(const std::string& line) override;
  void ShowMessage(const std::string& text) override;
  // Opens the message box and returns at once: the worker goes on while it is open.
  void ShowNotice(const std::string& text) override;
  void Connected(const ConnectRequest& request) override;
  void TransferFolderReached() override;
  void UploadProgress(std::string_view remoteName, std::uint64_t sent,
                      std::uint64_t total) override;
  void BusyChanged(bool busy) override;
  void StageChanged(UpgradeStage from, UpgradeStage to) override;
  void ReplyWaitUpdated(const ReplyWait& wait) override;
  void CommandDelivered(const CommandDelivery& delivery) override;
  void StepFinished(const StepReport& report) override;

 private:
  struct Progress {
    std::string name;
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
  };

  bool OnUiThread() const;
  void OpenActivation();
  // Queues `action` to the user-interface thread unless shutting down.
  void Post(std::function<void()> action);
  void ShowLatestProgress();

  Surface surface_;
  SettingsMemory memory_;
  // Lives on the user-interface thread; queued actions run in its context and die with it.
  std::unique_ptr<QObject> receiver_;

  mutable std::mutex mutex_;
  std::condition_variable messageClosed_;
  bool shuttingDown_ = false;
  // Progress reports can come faster than the screen can follow: only the latest counts, and at
  // most one is queued at a time.
  Progress latestProgress_;
  bool progressQueued_ = false;
};

}  // namespace ulvek
