#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/unpacker.h"
#include "ftp/ftp_connection.h"
#include "ftp/reply_freshness.h"
#include "ftp/secret_mask.h"
#include "session/dispenser_session.h"
#include "session/session_events.h"
#include "session/upgrade_stage.h"
#include "settings/language.h"

namespace ulvek {

// What the operations of one dispenser session share. Everything but the atomics belongs to the
// session's worker thread.
struct SessionContext {
  SessionContext(SessionOptions sessionOptions, SessionEvents& sessionFrontEnd,
                 std::unique_ptr<Unpacker> sessionUnpacker);

  SessionOptions options;
  SessionEvents& frontEnd;
  std::unique_ptr<Unpacker> unpacker;  // never null
  // The open connection, null when not connected. Touched only on the worker thread.
  std::unique_ptr<FtpConnection> m_pFtpConnection;

  // Mirrors of the worker's state for other threads.
  std::atomic<bool> connected{false};
  std::atomic<UpgradeStage> upgradeStage{UpgradeStage::kIdle};
  // Raised once when the session is abandoned; every network wait and the unpacker watch it.
  std::atomic<bool> cancel{false};
  // An operation the operator asked for is running (not a poll pass). Worker thread only.
  bool inOperatorOperation = false;
  // The operator's standing choices (see DispenserSession::ChooseDispenserType); -1: no type.
  std::atomic<int> chosenTypeIndex{0};
  std::atomic<ResetMode> chosenResetMode{ResetMode::kAutomatic};
  std::optional<DispenserType> ChosenType() const {
    return FindDispenserType(chosenTypeIndex.load());
  }

  bool Cancelled() const { return cancel.load(); }

  // `text` in the session's language.
  std::string Say(const Text& text) const { return std::string(Pick(text, options.language)); }

  // The passwords a text from outside might repeat (the service accounts', the dynamic
  // password in use, the key it is kept with). Every text the session hands out passes Masked,
  // so none of them is shown, logged or stored.
  std::vector<std::string> secrets;
  std::string Masked(std::string_view text) const { return MaskSecrets(text, secrets); }

  // Tells the observer (when there is one) and then the front end.
  template <typename Event>
  void Tell(Event event) {
    if (options.observer != nullptr) event(*options.observer);
    event(frontEnd);
  }

  void Log(const Text& text) { Log(Say(text)); }
  void Log(const std::string& line) {
    const std::string masked = Masked(line);
    Tell([&](SessionEvents& to) { to.AppendLog(masked); });
  }
  // Shows a message. In an operator's operation it is the notice that ends it, which does not
  // hold the worker; in a poll pass the pass waits until the operator has closed it.
  void Show(const std::string& text) {
    const std::string masked = Masked(text);
    if (inOperatorOperation) {
      Tell([&](SessionEvents& to) { to.ShowNotice(masked); });
    } else {
      Tell([&](SessionEvents& to) { to.ShowMessage(masked); });
    }
  }
  void Show(const Text& text) { Show(Say(text)); }
  // Logs a line and then shows the same text in a message.
  void LogAndShow(const std::string& text) {
    Log(text);
    Show(text);
  }

  // A step ended; its fact happened `at`.
  void FinishStep(SessionStep step, StepOutcome outcome, const std::string& detail,
                  FactTime at = std::chrono::system_clock::now()) {
    const StepReport report{step, outcome, Masked(detail), at};
    Tell([&](SessionEvents& to) { to.StepFinished(report); });
  }

  // Moves the upgrade on as NextStage says for `event`, and returns what else to do about it.
  StageTransition Advance(StageEvent event, ResetMode resetMode = ResetMode::kManual);

  // Which reply files answer the latest command, and which of those listed are new.
  ReplyFreshness replyFreshness;
  // Reports what the monitor waits for (after every pass while a reply is awaited, and once when
  // none is any more).
  void ReportReplyWait();

  // Hears the outcome of every request to the dispenser: says once when the link is lost, and
  // once when a later request has logged in again.
  void NoteLink(const FtpResult& result);
  bool linkLost = false;
  // The monitor has been in this connection's transfer folder.
  bool transferFolderReached = false;
  // The dispenser of the open connection, "<ip>:<port>"; empty when not connected.
  std::string dispenser;
  // The dispenser whose last send of a version failed once its uploads had begun: its firmware
  // files may be partial, so no activation goes to it until a send succeeds. Empty when none.
  std::string partialVersionOn;
  // A listing longer than the tool reads has been logged (once a session).
  bool listingCutLogged = false;

  std::chrono::system_clock::time_point waitSince;  // when the awaited reply began to be awaited
  bool waitReported = false;                        // the last report said a reply is awaited

 private:
  // The only place where the upgrade stage changes; the front end hears of every change.
  void SetUpgradeStage(UpgradeStage to);

 public:
  // Installs a new connection, or drops the current one when `connection` is null.
  void ReplaceConnection(std::unique_ptr<FtpConnection> connection);

  // A working file in the local folder (command file, reply copies, unpacking script).
  std::filesystem::path LocalFile(std::string_view name) const {
    return options.localFolder / std::filesystem::path(std::string(name));
  }
};

}  // namespace ulvek
