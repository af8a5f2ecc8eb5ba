#include "station/dispenser_driver.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/memory.h"
#include "session/dispenser_texts.h"
#include "session/session_actions.h"
#include "session/settings_memory.h"
#include "station/run_texts.h"

namespace ulvek::station {
namespace {

using namespace std::chrono_literals;

// How long a finished run waits for the session to close its connection politely.
constexpr std::chrono::milliseconds kWindDownTime = 5s;
// How often waits look at the interrupt flags.
constexpr std::chrono::milliseconds kWakeInterval = 100ms;

// The run's limits as one dispenser sees them: the run's, and its own stop.
struct Limits {
  const RunLimits& run;
  const std::atomic<bool>* stopped;

  bool RunInterrupted() const { return run.interrupted != nullptr && run.interrupted->load(); }
  bool Interrupted() const { return RunInterrupted() || (stopped != nullptr && stopped->load()); }
  // A SIGTERM, rather than SIGINT or the operator's stop.
  bool Terminated() const {
    return RunInterrupted() && run.interruptSignal != nullptr &&
           run.interruptSignal->load() == SIGTERM;
  }
  bool Reached() const { return Interrupted() || std::chrono::steady_clock::now() >= run.deadline; }
};

DispenserResult FailureResult(SessionStep step, StepOutcome outcome) {
  switch (step) {
    case SessionStep::kConnect:
      return outcome == StepOutcome::kLoginRejected ? DispenserResult::kLoginRefused
                                                    : DispenserResult::kConnectFailed;
    case SessionStep::kSendVersion:
    case SessionStep::kActivate:
    case SessionStep::kReset:
      return DispenserResult::kSendFailed;
    case SessionStep::kActivationReply:
    case SessionStep::kUpgradeResult:
    case SessionStep::kResetReply:
      return DispenserResult::kStepRefused;
  }
  return DispenserResult::kLocalFailure;
}

// The awaited reply as the timeout message names it.
const Text& AwaitedText(SessionStep step) {
  switch (step) {
    case SessionStep::kUpgradeResult:
      return ulvek::texts::kAwaitedUpgradeResult;
    case SessionStep::kResetReply:
      return ulvek::texts::kAwaitedResetReply;
    default:
      return ulvek::texts::kAwaitedActivationReply;
  }
}

// Hands every event of the session on to the front end, and keeps what the driver needs of them:
// the step outcomes in order, whether the activate command may go, the last reply wait, the
// upload under way. Remembers in conn.ini what the plan asks to.
class StepCollector : public SessionEvents {
 public:
  struct StepEvent {
    SessionStep step;
    StepOutcome outcome;
    std::string detail;
  };

  StepCollector(const DispenserPlan& plan, SessionEvents& frontEnd)
      : resetMode_(plan.resetMode), frontEnd_(frontEnd) {
    if (plan.settingsPath) memory_.emplace(*plan.settingsPath, plan.remember);
  }

  void AppendLog(const std::string& line) override { frontEnd_.AppendLog(line); }
  void ShowMessage(const std::string& text) override { frontEnd_.ShowMessage(text); }
  void ShowNotice(const std::string& text) override { frontEnd_.ShowNotice(text); }
  void BusyChanged(bool busy) override { frontEnd_.BusyChanged(busy); }
  void Connecting(const ConnectRequest& request) override { frontEnd_.Connecting(request); }
  void Connected(const ConnectRequest& request) override {
    frontEnd_.Connected(request);
    if (ConnectOpensActivation(request)) activationOpen_.store(true);
  }
  void TransferFolderReached() override {
    frontEnd_.TransferFolderReached();
    activationOpen_.store(true);
  }
  void SendingVersion(const std::string& versionName) override {
    frontEnd_.SendingVersion(versionName);
  }
  void PackageRead(const std::filesystem::path& packagePath, std::uint64_t size) override {
    frontEnd_.PackageRead(packagePath, size);
  }
  void UploadProgress(std::string_view remoteName, std::uint64_t sent,
                      std::uint64_t total) override {
    {
      // All bytes handed over is not yet stored: the file counts as unfinished until the send
      // ends or the next file begins (the one before was confirmed then).
      std::lock_guard lock(mutex_);
      unfinishedUpload_ = std::string(remoteName);
    }
    frontEnd_.UploadProgress(remoteName, sent, total);
  }
  void FirmwareUploaded(const std::filesystem::path& localPath, std::string_view remoteName,
                        bool stored) override {
    frontEnd_.FirmwareUploaded(localPath, remoteName, stored);
  }
  void CommandDelivered(const CommandDelivery& delivery) override {
    if (memory_) memory_->CommandDelivered(delivery);
    frontEnd_.CommandDelivered(delivery);
  }
  void ReplyRead(const ReplyReport& reply) override { frontEnd_.ReplyRead(reply); }
  void StageChanged(UpgradeStage from, UpgradeStage to) override {
    frontEnd_.StageChanged(from, to);
  }
  void ReplyWaitUpdated(const ReplyWait& wait) override {
    {
      std::lock_guard lock(mutex_);
      lastWait_ = wait;
    }
    frontEnd_.ReplyWaitUpdated(wait);
  }
  void StepFinished(const StepReport& report) override {
    if (memory_) memory_->StepFinished(report);
    frontEnd_.StepFinished(report);
    {
      std::lock_guard lock(mutex_);
      // A send that ended, whichever way, leaves no upload under way.
      if (report.step == SessionStep::kSendVersion) unfinishedUpload_.clear();
      steps_.push_back({report.step, report.outcome, report.detail});
    }
    stepArrived_.notify_all();
  }

  // The run gives a connect command for its plan.
  void ConnectAsked(const DispenserPlan& plan) {
    if (!memory_) return;
    const int typeIndex = plan.connect.type ? plan.connect.type->index : -1;
    memory_->ConnectAsked(plan.connect.endpoint.host, plan.portText, typeIndex);
  }

  // The next step outcome; nothing when the limits end the wait first.
  std::optional<StepEvent> WaitStep(const Limits& limits) {
    std::unique_lock lock(mutex_);
    while (steps_.empty()) {
      if (limits.Reached()) return std::nullopt;
      const auto wakeAt =
          std::min(limits.run.deadline, std::chrono::steady_clock::now() + kWakeInterval);
      stepArrived_.wait_until(lock, wakeAt);
    }
    StepEvent event = std::move(steps_.front());
    steps_.pop_front();
    return event;
  }

  // What the run may do next, as far as the events so far tell (no operation of the run's own is
  // counted as running: the run waits for each step).
  AllowedActions Allowed() const {
    return ActionsAllowed({false, activationOpen_.load(), resetMode_});
  }
  // What the monitor waited for last (not awaiting when nothing).
  ReplyWait LastWait() const {
    std::lock_guard lock(mutex_);
    return lastWait_;
  }
  // The firmware file whose upload has begun and not been confirmed; empty when none.
  std::string UnfinishedUpload() const {
    std::lock_guard lock(mutex_);
    return unfinishedUpload_;
  }

 private:
  ResetMode resetMode_;
  SessionEvents& frontEnd_;
  std::optional<SettingsMemory> memory_;  // conn.ini, when the plan remembers
  std::atomic<bool> activationOpen_{false};
  mutable std::mutex mutex_;
  std::condition_variable stepArrived_;
  std::deque<StepEvent> steps_;
  ReplyWait lastWait_;
  std::string unfinishedUpload_;
};

// Drives one session through the steps of a plan, one step at a time, as far as the dialog's
// reply monitor would go: a refused or unreadable activation reply still leads on to the upgrade
// result and the reset, since the dispenser may upgrade all the same.
class Driver {
 public:
  Driver(DispenserSession& session, StepCollector& steps, const Limits& limits, Language language)
      : session_(session), steps_(steps), limits_(limits), language_(language) {}

  DispenserOutcome Upgrade(const DispenserPlan& plan, bool manualReset) {
    if (auto stop = ConnectAndWalk(plan)) return *stop;
    session_.SendVersion(plan.packageName);
    if (auto stop = Expect(SessionStep::kSendVersion)) return *stop;
    session_.Activate(plan.activation);
    if (auto stop = Expect(SessionStep::kActivate)) return *stop;
    activationStored_ = true;
    session_.StartPolling(plan.pollPeriod);
    if (auto stop = ExpectReply(SessionStep::kActivationReply)) return *stop;
    if (auto stop = Expect(SessionStep::kUpgradeResult)) return *stop;
    if (!manualReset) {
      // With the automatic reset the monitor sends the reset command by itself.
      if (auto stop = Expect(SessionStep::kReset)) return *stop;
      if (auto stop = Expect(SessionStep::kResetReply)) return *stop;
    }
    if (refusal_) return *refusal_;
    return Done(manualReset ? texts::kUpgradedResetLater : texts::kUpgradedAndReset);
  }

  DispenserOutcome ResetOnly(const DispenserPlan& plan) {
    if (auto stop = ConnectAndWalk(plan)) return *stop;
    session_.Reset(plan.resetMode, plan.connect.type);
    if (auto stop = Expect(SessionStep::kReset)) return *stop;
    session_.StartPolling(plan.pollPeriod);
    if (auto stop = Expect(SessionStep::kResetReply)) return *stop;
    return Done(texts::kResetDone);
  }

 private:
  // Connects and runs monitor passes, one each poll period, until one has walked into the
  // dispenser's transfer folder where the version and the command files must land. As the
  // dialog's monitor does, a pass that fails (a listing refused once, a link that drops) is
  // followed by the next, until the run's limit.
  std::optional<DispenserOutcome> ConnectAndWalk(const DispenserPlan& plan) {
    const std::chrono::milliseconds pollPeriod = plan.pollPeriod;
    session_.ChooseResetMode(plan.resetMode);
    steps_.ConnectAsked(plan);
    session_.Connect(plan.connect);
    if (auto stop = Expect(SessionStep::kConnect)) return stop;
    for (;;) {
      const auto nextPoll = std::chrono::steady_clock::now() + pollPeriod;
      session_.Poll();
      if (!WaitIdle()) return FolderNotReached();
      if (steps_.Allowed().activate) return std::nullopt;
      // The dialog keeps its activate button disabled meanwhile; uploading into whatever folder
      // the account starts in would leave the dispenser deaf to the commands.
      while (std::chrono::steady_clock::now() < nextPoll) {
        if (limits_.Reached()) return FolderNotReached();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kWakeInterval, nextPoll - std::chrono::steady_clock::now()));
      }
    }
  }

  // The run's limit came before any pass reached the transfer folder.
  DispenserOutcome FolderNotReached() const {
    if (limits_.Interrupted()) return LimitOutcome();
    return {DispenserResult::kConnectFailed,
            Say(texts::kFailedPrefix) + Say(texts::kTransferFolderNotFound)};
  }

  // Waits for `step` to finish; an outcome when the run must stop here.
  std::optional<DispenserOutcome> Expect(SessionStep step) {
    for (;;) {
      std::optional<StepCollector::StepEvent> event = steps_.WaitStep(limits_);
      if (!event) return LimitOutcome();
      if (event->step != step) continue;  // already told; not the one this flow waits for
      if (event->outcome == StepOutcome::kSucceeded) return std::nullopt;
      std::string text = Say(texts::kFailedPrefix) + Say(WordsOf(step).commandLine) + ": " +
                         Say(WordsOf(event->outcome).commandLine);
      if (!event->detail.empty()) text += " (" + event->detail + ")";
      return DispenserOutcome{FailureResult(step, event->outcome), std::move(text)};
    }
  }

  // A reply whose failure does not stop the monitor: remembered for the end, and the run goes on.
  std::optional<DispenserOutcome> ExpectReply(SessionStep step) {
    std::optional<DispenserOutcome> failed = Expect(step);
    if (failed && failed->result == DispenserResult::kStepRefused) {
      refusal_ = std::move(failed);
      return std::nullopt;
    }
    return failed;
  }

  bool WaitIdle() {
    while (!limits_.Reached()) {
      if (session_.WaitIdle(kWakeInterval)) return true;
    }
    return false;
  }

  DispenserOutcome LimitOutcome() const {
    DispenserOutcome outcome;
    if (limits_.Interrupted()) {
      const bool terminated = limits_.Terminated();
      outcome = {
          terminated ? DispenserResult::kTerminated : DispenserResult::kInterrupted,
          Say(texts::kFailedPrefix) + Say(terminated ? texts::kTerminated : texts::kInterrupted)};
      if (activationStored_) outcome.text += "; " + Say(texts::kActivationAlreadyStored);
    } else {
      outcome = {DispenserResult::kTimedOut, Say(texts::kFailedPrefix) + TimeoutText()};
      if (refusal_) {
        // The refused step is why nothing more came.
        outcome = {refusal_->result, refusal_->text + "; " + TimeoutText()};
      }
    }
    const std::string unfinished = steps_.UnfinishedUpload();
    if (!unfinished.empty()) outcome.text += "; " + Say(texts::kPartialUpload) + unfinished;
    return outcome;
  }

  // Names the reply that was awaited and for how long, when one was.
  std::string TimeoutText() const {
    const ReplyWait wait = steps_.LastWait();
    if (!wait.awaiting) return Say(texts::kTimedOut);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now() - wait.since);
    return texts::TimedOutWaiting(language_, Say(AwaitedText(wait.step)), wait.fileName,
                                  waited.count());
  }

  DispenserOutcome Done(const Text& text) const { return {DispenserResult::kSucceeded, Say(text)}; }

  std::string Say(const Text& text) const { return std::string(Pick(text, language_)); }

  DispenserSession& session_;
  StepCollector& steps_;
  const Limits& limits_;
  Language language_;
  std::optional<DispenserOutcome> refusal_;  // a failed reply the run went on after
  bool activationStored_ = false;            // the activation command is on the dispenser
};

}  // namespace

DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              SessionEvents& frontEnd, const RunLimits& limits, RunHistory& history,
                              const std::atomic<bool>* stopped) {
  const Language language = options.language;
  const Limits dispenserLimits{limits, stopped};
  StepCollector steps(plan, frontEnd);
  options.observer = history.observer();
  DispenserOutcome outcome;
  {
    DispenserSession session(std::move(options), steps);
    Driver driver(session, steps, dispenserLimits, language);
    outcome = plan.resetOnly ? driver.ResetOnly(plan)
                             : driver.Upgrade(plan, plan.resetMode == ResetMode::kManual);
    session.StopPolling();
    if (outcome.result == DispenserResult::kTimedOut ||
        outcome.result == DispenserResult::kInterrupted ||
        outcome.result == DispenserResult::kTerminated) {
      session.Abandon();
    } else {
      session.Disconnect();
      session.WaitIdle(kWindDownTime);
    }
  }  // the session goes before the step collector, and takes its scratch folder with it
  platform::ReturnFreedMemory();
  history.Finished(outcome);
  return outcome;
}

}  // namespace ulvek::station
