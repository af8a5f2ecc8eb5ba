#include "cli/dispenser_run.h"

#include <algorithm>
#include <csignal>
#include <thread>
#include <utility>

#include "cli/cli_texts.h"
#include "cli/run_history.h"
#include "platform/memory.h"
#include "session/dispenser_texts.h"

namespace ulvek::cli {
namespace {

using namespace std::chrono_literals;

// How long a finished run waits for the session to close its connection politely.
constexpr std::chrono::milliseconds kWindDownTime = 5s;
// How often waits look at the interrupt flag.
constexpr std::chrono::milliseconds kWakeInterval = 100ms;

bool LimitReached(const RunLimits& limits) {
  return (limits.interrupted != nullptr && limits.interrupted->load()) ||
         std::chrono::steady_clock::now() >= limits.deadline;
}

ExitCode FailureCode(SessionStep step, StepOutcome outcome) {
  switch (step) {
    case SessionStep::kConnect:
      return outcome == StepOutcome::kLoginRejected ? ExitCode::kLoginRefused
                                                    : ExitCode::kConnectFailed;
    case SessionStep::kSendVersion:
    case SessionStep::kActivate:
    case SessionStep::kReset:
      return ExitCode::kSendFailed;
    case SessionStep::kActivationReply:
    case SessionStep::kUpgradeResult:
    case SessionStep::kResetReply:
      return ExitCode::kStepRefused;
  }
  return ExitCode::kFailure;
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

// Drives one session through the steps of a plan, one step at a time, as far as the dialog's
// reply monitor would go: a refused or unreadable activation reply still leads on to the upgrade
// result and the reset, since the dispenser may upgrade all the same.
class Driver {
 public:
  Driver(DispenserSession& session, CommandLineFrontEnd& frontEnd, const RunLimits& limits,
         int language)
      : session_(session), frontEnd_(frontEnd), limits_(limits), language_(language) {}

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
    frontEnd_.ConnectAsked(plan);
    session_.Connect(plan.connect);
    if (auto stop = Expect(SessionStep::kConnect)) return stop;
    for (;;) {
      const auto nextPoll = std::chrono::steady_clock::now() + pollPeriod;
      session_.Poll();
      if (!WaitIdle()) return FolderNotReached();
      if (frontEnd_.Allowed().activate) return std::nullopt;
      // The dialog keeps its activate button disabled meanwhile; uploading into whatever folder
      // the account starts in would leave the dispenser deaf to the commands.
      while (std::chrono::steady_clock::now() < nextPoll) {
        if (LimitReached(limits_)) return FolderNotReached();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kWakeInterval, nextPoll - std::chrono::steady_clock::now()));
      }
    }
  }

  // The run's limit came before any pass reached the transfer folder.
  DispenserOutcome FolderNotReached() const {
    if (limits_.interrupted != nullptr && limits_.interrupted->load()) return LimitOutcome();
    return {ExitCode::kConnectFailed,
            Say(texts::kFailedPrefix) + Say(texts::kTransferFolderNotFound)};
  }

  // Waits for `step` to finish; an outcome when the run must stop here.
  std::optional<DispenserOutcome> Expect(SessionStep step) {
    for (;;) {
      std::optional<CommandLineFrontEnd::StepEvent> event = frontEnd_.WaitStep(limits_);
      if (!event) return LimitOutcome();
      if (event->step != step) continue;  // already printed; not the one this flow waits for
      if (event->outcome == StepOutcome::kSucceeded) return std::nullopt;
      std::string text = Say(texts::kFailedPrefix) + Say(WordsOf(step).commandLine) + ": " +
                         Say(WordsOf(event->outcome).commandLine);
      if (!event->detail.empty()) text += " (" + event->detail + ")";
      return DispenserOutcome{FailureCode(step, event->outcome), std::move(text)};
    }
  }

  // A reply whose failure does not stop the monitor: remembered for the end, and the run goes on.
  std::optional<DispenserOutcome> ExpectReply(SessionStep step) {
    std::optional<DispenserOutcome> failed = Expect(step);
    if (failed && failed->code == ExitCode::kStepRefused) {
      refusal_ = std::move(failed);
      return std::nullopt;
    }
    return failed;
  }

  bool WaitIdle() {
    while (!LimitReached(limits_)) {
      if (session_.WaitIdle(kWakeInterval)) return true;
    }
    return false;
  }

  DispenserOutcome LimitOutcome() const {
    DispenserOutcome outcome;
    if (limits_.interrupted != nullptr && limits_.interrupted->load()) {
      const bool terminated =
          limits_.interruptSignal != nullptr && limits_.interruptSignal->load() == SIGTERM;
      outcome = {
          terminated ? ExitCode::kTerminated : ExitCode::kInterrupted,
          Say(texts::kFailedPrefix) + Say(terminated ? texts::kTerminated : texts::kInterrupted)};
      if (activationStored_) outcome.text += "; " + Say(texts::kActivationAlreadyStored);
    } else {
      outcome = {ExitCode::kTimedOut, Say(texts::kFailedPrefix) + TimeoutText()};
      if (refusal_) {
        // The refused step is why nothing more came.
        outcome = {refusal_->code, refusal_->text + "; " + TimeoutText()};
      }
    }
    const std::string unfinished = frontEnd_.UnfinishedUpload();
    if (!unfinished.empty()) outcome.text += "; " + Say(texts::kPartialUpload) + unfinished;
    return outcome;
  }

  // Names the reply that was awaited and for how long, when one was.
  std::string TimeoutText() const {
    const ReplyWait wait = frontEnd_.LastWait();
    if (!wait.awaiting) return Say(texts::kTimedOut);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now() - wait.since);
    return texts::TimedOutWaiting(language_, Say(AwaitedText(wait.step)), wait.fileName,
                                  waited.count());
  }

  DispenserOutcome Done(const Text& text) const { return {ExitCode::kSuccess, Say(text)}; }

  std::string Say(const Text& text) const { return std::string(Pick(text, language_)); }

  DispenserSession& session_;
  CommandLineFrontEnd& frontEnd_;
  const RunLimits& limits_;
  int language_;
  std::optional<DispenserOutcome> refusal_;  // a failed reply the run went on after
  bool activationStored_ = false;            // the activation command is on the dispenser
};

}  // namespace

CommandLineFrontEnd::CommandLineFrontEnd(const DispenserPlan& plan, int language,
                                         ConsoleOutput& output)
    : label_(plan.label), resetMode_(plan.resetMode), language_(language), output_(output) {
  if (plan.settingsPath) memory_.emplace(*plan.settingsPath, plan.remember);
}

void CommandLineFrontEnd::ConnectAsked(const DispenserPlan& plan) {
  if (!memory_) return;
  const int typeIndex = plan.connect.type ? plan.connect.type->index : -1;
  memory_->ConnectAsked(plan.connect.endpoint.host, plan.portText, typeIndex);
}

AllowedActions CommandLineFrontEnd::Allowed() const {
  return ActionsAllowed({false, activationOpen_.load(), resetMode_});
}

void CommandLineFrontEnd::Connected(const ConnectRequest& request) {
  if (ConnectOpensActivation(request)) activationOpen_.store(true);
}

void CommandLineFrontEnd::TransferFolderReached() { activationOpen_.store(true); }

void CommandLineFrontEnd::CommandDelivered(const CommandDelivery& delivery) {
  if (memory_) memory_->CommandDelivered(delivery);
}

void CommandLineFrontEnd::AppendLog(const std::string& line) { output_.Log(label_, line); }

void CommandLineFrontEnd::ShowMessage(const std::string& text) {
  // Nobody is there to close a message box: print it and go on.
  output_.Message(label_, Pick(texts::kMessageMark, language_), text);
}

void CommandLineFrontEnd::UploadProgress(std::string_view remoteName, std::uint64_t sent,
                                               std::uint64_t total) {
  {
    // All bytes handed over is not yet stored: the file counts as unfinished until the send ends
    // or the next file begins (the one before was confirmed then).
    std::lock_guard lock(mutex_);
    unfinishedUpload_ = std::string(remoteName);
  }
  output_.Progress(label_, remoteName, sent, total);
}

void CommandLineFrontEnd::ReplyWaitUpdated(const ReplyWait& wait) {
  {
    std::lock_guard lock(mutex_);
    lastWait_ = wait;
  }
  output_.Waiting(label_, wait);
}

ReplyWait CommandLineFrontEnd::LastWait() const {
  std::lock_guard lock(mutex_);
  return lastWait_;
}

std::string CommandLineFrontEnd::UnfinishedUpload() const {
  std::lock_guard lock(mutex_);
  return unfinishedUpload_;
}

void CommandLineFrontEnd::StageChanged(UpgradeStage from, UpgradeStage to) {
  output_.Stage(label_, StageNumber(from), StageNumber(to));
}

void CommandLineFrontEnd::StepFinished(SessionStep step, StepOutcome outcome,
                                       const std::string& detail) {
  if (memory_) memory_->StepFinished(step, outcome, detail);
  output_.Step(label_, StepName(step), OutcomeName(outcome), detail);
  {
    std::lock_guard lock(mutex_);
    // A send that ended, whichever way, leaves no upload under way.
    if (step == SessionStep::kSendVersion) unfinishedUpload_.clear();
    steps_.push_back({step, outcome, detail});
  }
  stepArrived_.notify_all();
}

std::optional<CommandLineFrontEnd::StepEvent> CommandLineFrontEnd::WaitStep(
    const RunLimits& limits) {
  std::unique_lock lock(mutex_);
  while (steps_.empty()) {
    if (LimitReached(limits)) return std::nullopt;
    const auto wakeAt = std::min(limits.deadline, std::chrono::steady_clock::now() + kWakeInterval);
    stepArrived_.wait_until(lock, wakeAt);
  }
  StepEvent event = std::move(steps_.front());
  steps_.pop_front();
  return event;
}

DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              ConsoleOutput& output, const RunLimits& limits) {
  RunHistory history(plan, output, options.language);
  return RunDispenser(plan, std::move(options), output, limits, history);
}

DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              ConsoleOutput& output, const RunLimits& limits, RunHistory& history) {
  const int language = options.language;
  CommandLineFrontEnd frontEnd(plan, language, output);
  options.observer = history.observer();
  DispenserOutcome outcome;
  {
    DispenserSession session(std::move(options), frontEnd);
    Driver driver(session, frontEnd, limits, language);
    outcome = plan.resetOnly ? driver.ResetOnly(plan)
                             : driver.Upgrade(plan, plan.resetMode == ResetMode::kManual);
    session.StopPolling();
    if (outcome.code == ExitCode::kTimedOut || outcome.code == ExitCode::kInterrupted ||
        outcome.code == ExitCode::kTerminated) {
      session.Abandon();
    } else {
      session.Disconnect();
      session.WaitIdle(kWindDownTime);
    }
  }  // the session goes before its front end, and takes its scratch folder with it
  platform::ReturnFreedMemory();
  history.Finished(outcome);
  output.Result(plan.label, ToInt(outcome.code), outcome.text);
  return outcome;
}

}  // namespace ulvek::cli
