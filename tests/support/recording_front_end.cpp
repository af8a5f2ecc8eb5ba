/*
 * Plays the operator's dialog for a DispenserSession and keeps a list of what the session reports.
 * Buttons copy the controls and call the session; its callbacks turn into FrontEndCall entries
 * that Record appends to calls_ before waking waiters through changed_. mutex_ guards controls,
 * session pointer, call list and hold state, and is not recursive, so the session is called with
 * the lock released. The WaitFor family looks at the whole list since the last Clear, so an event
 * that came before the wait still counts.
 */
#include "tests/support/recording_front_end.h"

#include <algorithm>
#include <utility>

#include "session/session_actions.h"

namespace ulvek {

// These stand in the namespace of the enums because GoogleTest finds PrintTo by argument-dependent
// lookup.
void PrintTo(SessionStep step, std::ostream* out) { *out << StepName(step); }
void PrintTo(StepOutcome outcome, std::ostream* out) { *out << OutcomeName(outcome); }

}  // namespace ulvek

namespace ulvek::testing {

ConnectRequest ConnectRequestOf(const OperatorControls& controls) {
  ConnectRequest request;
  request.endpoint = EndpointOf(controls.ipText, controls.portText);
  request.type = FindDispenserType(controls.typeIndex);
  // Text left in the password field counts only while the box is ticked; otherwise the request
  // keeps its default credentials.
  if (controls.useDynamicPassword) request.credentials.dynamicPassword = controls.dynamicPassword;
  return request;
}

// The session hears the present choices at once, not only at the next change. TellChoices takes
// mutex_ itself, so the lock must be released first.
void RecordingFrontEnd::Operate(DispenserSession& session) {
  {
    std::lock_guard lock(mutex_);
    session_ = &session;
  }
  TellChoices();
}

void RecordingFrontEnd::Forget(const DispenserSession& session) {
  std::lock_guard lock(mutex_);
  // Another session may have taken over through Operate in the meantime; forgetting the old one
  // must not detach the new one.
  if (session_ == &session) session_ = nullptr;
}

// memory_ is set and read without the lock, so call this before a session starts reporting to this
// front end.
void RecordingFrontEnd::RememberSettingsIn(const std::filesystem::path& settingsPath) {
  memory_ = std::make_unique<SettingsMemory>(settingsPath);
}

OperatorControls RecordingFrontEnd::Controls() const {
  std::lock_guard lock(mutex_);
  return controls_;
}

// Copies the pointer and the controls under the lock and calls the session after releasing it, so
// that a callback made meanwhile can take mutex_. Without a session the choices just stay in
// controls_ until Operate.
void RecordingFrontEnd::TellChoices() {
  DispenserSession* session = nullptr;
  OperatorControls controls;
  {
    std::lock_guard lock(mutex_);
    session = session_;
    controls = controls_;
  }
  if (session == nullptr) return;
  session->ChooseDispenserType(FindDispenserType(controls.typeIndex));
  session->ChooseResetMode(ResetModeAt(controls.resetTypeIndex));
}

void RecordingFrontEnd::SetControls(const OperatorControls& controls) {
  {
    std::lock_guard lock(mutex_);
    controls_ = controls;
  }
  TellChoices();
}

void RecordingFrontEnd::EditControls(const std::function<void(OperatorControls&)>& edit) {
  {
    std::lock_guard lock(mutex_);
    // `edit` runs with mutex_ held, so it must work on its argument only; calling Controls() from
    // inside it would deadlock.
    edit(controls_);
  }
  TellChoices();
}

void RecordingFrontEnd::PressConnect(DispenserSession& session) {
  const OperatorControls controls = Controls();
  // The memory gets the texts as typed before the session starts connecting, so it has them when
  // reports of this connect arrive.
  if (memory_) memory_->ConnectAsked(controls.ipText, controls.portText, controls.typeIndex);
  session.Connect(ConnectRequestOf(controls));
}

void RecordingFrontEnd::PressActivate(DispenserSession& session) {
  const OperatorControls controls = Controls();
  session.Activate(ActivationAt(controls.activationTypeIndex, controls.activationTimeText));
}

void RecordingFrontEnd::PressReset(DispenserSession& session) {
  const OperatorControls controls = Controls();
  session.Reset(ResetModeAt(controls.resetTypeIndex), FindDispenserType(controls.typeIndex));
}

// Affects messages shown from now on. A message already waiting keeps the limit it started with.
void RecordingFrontEnd::HoldMessages(std::chrono::milliseconds holdLimit) {
  std::lock_guard lock(mutex_);
  holdMessages_ = true;
  holdLimit_ = holdLimit;
}

void RecordingFrontEnd::ReleaseMessages() {
  {
    std::lock_guard lock(mutex_);
    holdMessages_ = false;
  }
  // changed_ also serves the waits for recorded calls; each waiter checks its own condition again
  // when woken.
  changed_.notify_all();
}

namespace {

FrontEndCall CallOf(FrontEndCall::Kind kind, std::string text = {}) {
  FrontEndCall call;
  call.kind = kind;
  call.text = std::move(text);
  return call;
}

}  // namespace

void RecordingFrontEnd::AppendLog(const std::string& line) {
  Record(CallOf(FrontEndCall::Kind::kLog, line));
}

void RecordingFrontEnd::ShowMessage(const std::string& text) {
  // Recorded before the wait, so a test can see the message with WaitFor and then call
  // ReleaseMessages. The other way round, the message would stay unseen until the hold ran out.
  Record(CallOf(FrontEndCall::Kind::kMessage, text));
  std::unique_lock lock(mutex_);
  if (holdMessages_) {
    // Blocks the calling thread, but the wait gives mutex_ free, so other calls can still be
    // recorded and the hold can be lifted.
    changed_.wait_for(lock, holdLimit_, [this] { return !holdMessages_; });
  }
}

void RecordingFrontEnd::ShowNotice(const std::string& text) {
  FrontEndCall call = CallOf(FrontEndCall::Kind::kMessage, text);
  // The flag alone tells a notice from a message; Messages and Transcript list both alike.
  call.flag = true;
  Record(std::move(call));
}

void RecordingFrontEnd::Connected(const ConnectRequest& request) {
  // A connect that does not open activation leaves no entry here; the enable is then recorded when
  // TransferFolderReached is called.
  if (ConnectOpensActivation(request)) Record(CallOf(FrontEndCall::Kind::kActivateEnabled));
}

void RecordingFrontEnd::TransferFolderReached() {
  Record(CallOf(FrontEndCall::Kind::kActivateEnabled));
}

// Goes to the settings memory only and leaves no entry in the recorded calls.
void RecordingFrontEnd::CommandDelivered(const CommandDelivery& delivery) {
  if (memory_) memory_->CommandDelivered(delivery);
}

void RecordingFrontEnd::UploadProgress(std::string_view remoteName, std::uint64_t sent,
                                       std::uint64_t total) {
  // The name is copied into a string because the entry outlives the view passed in.
  FrontEndCall call = CallOf(FrontEndCall::Kind::kProgress, std::string(remoteName));
  call.sent = sent;
  call.total = total;
  Record(std::move(call));
}

void RecordingFrontEnd::StageChanged(UpgradeStage from, UpgradeStage to) {
  FrontEndCall call = CallOf(FrontEndCall::Kind::kStage);
  call.from = StageNumber(from);
  call.to = StageNumber(to);
  Record(std::move(call));
}

void RecordingFrontEnd::BusyChanged(bool busy) {
  FrontEndCall call = CallOf(FrontEndCall::Kind::kBusy);
  call.flag = busy;
  Record(std::move(call));
}

void RecordingFrontEnd::StepFinished(const StepReport& report) {
  // conn.ini is written before the step is seen to end, as the dialog writes it.
  if (memory_) memory_->StepFinished(report);
  FrontEndCall call = CallOf(FrontEndCall::Kind::kStep, report.detail);
  call.step = report.step;
  call.outcome = report.outcome;
  Record(std::move(call));
}

std::vector<FrontEndCall> RecordingFrontEnd::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingFrontEnd::Logs() const {
  std::vector<std::string> lines;
  for (const FrontEndCall& call : Calls()) {
    if (call.kind == FrontEndCall::Kind::kLog) lines.push_back(call.text);
  }
  return lines;
}

std::vector<std::string> RecordingFrontEnd::Messages() const {
  std::vector<std::string> texts;
  for (const FrontEndCall& call : Calls()) {
    if (call.kind == FrontEndCall::Kind::kMessage) texts.push_back(call.text);
  }
  return texts;
}

void RecordingFrontEnd::ReplyWaitUpdated(const ReplyWait& wait) {
  FrontEndCall call = CallOf(FrontEndCall::Kind::kReplyWait);
  call.flag = wait.awaiting;
  call.step = wait.step;
  call.text = wait.text;
  // `to` is borrowed for the lost link. WaitForStage checks the kind as well, so a 1 here is not
  // taken for stage 1.
  call.to = wait.connectionLost ? 1 : 0;
  Record(std::move(call));
}

std::vector<std::string> RecordingFrontEnd::WaitTexts() const {
  std::vector<std::string> texts;
  for (const FrontEndCall& call : Calls()) {
    if (call.kind == FrontEndCall::Kind::kReplyWait) texts.push_back(call.text);
  }
  return texts;
}

std::vector<std::string> RecordingFrontEnd::Transcript() const {
  std::vector<std::string> lines;
  // Calls() returns a copy, so the lines are built without holding the lock and show one moment of
  // the list.
  for (const FrontEndCall& call : Calls()) {
    switch (call.kind) {
      case FrontEndCall::Kind::kLog:
        lines.push_back("log: " + call.text);
        break;
      case FrontEndCall::Kind::kMessage:
        lines.push_back("box: " + call.text);
        break;
      case FrontEndCall::Kind::kStage:
        lines.push_back("stage: " + std::to_string(call.from) + "->" + std::to_string(call.to));
        break;
      case FrontEndCall::Kind::kActivateEnabled:
        lines.emplace_back("activate enabled");
        break;
      case FrontEndCall::Kind::kStep:
        lines.push_back(std::string("step: ") + StepName(call.step) + " " +
                        OutcomeName(call.outcome));
        break;
      case FrontEndCall::Kind::kProgress:
      case FrontEndCall::Kind::kBusy:
      case FrontEndCall::Kind::kReplyWait:
        break;
    }
  }
  return lines;
}

// Counting starts afresh: after this, WaitForStep with a count of 1 needs a new finish of the
// step.
void RecordingFrontEnd::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// The condition is checked at once and again at each wake-up, so it returns without waiting when
// it already holds. It runs with mutex_ held and must use only the list it is given; calling
// Calls() in it would deadlock.
bool RecordingFrontEnd::WaitFor(
    const std::function<bool(const std::vector<FrontEndCall>&)>& condition,
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return condition(calls_); });
}

std::optional<StepOutcome> RecordingFrontEnd::WaitForStep(SessionStep step,
                                                          std::chrono::milliseconds timeout,
                                                          int count) {
  std::optional<StepOutcome> last;
  const bool done = WaitFor(
      [&](const std::vector<FrontEndCall>& calls) {
        // Counts from the start of the list at each check: with count 2 and one finish already
        // recorded, one more is enough. `last` ends as the newest matching outcome, so with count
        // 1 and a failure followed by a success already recorded, the success is returned.
        int seen = 0;
        for (const FrontEndCall& call : calls) {
          if (call.kind == FrontEndCall::Kind::kStep && call.step == step) {
            ++seen;
            last = call.outcome;
          }
        }
        return seen >= count;
      },
      timeout);
  // After a timeout `last` may hold an outcome from too few finishes, so it is dropped.
  return done ? last : std::nullopt;
}

bool RecordingFrontEnd::WaitForStage(UpgradeStage stage, std::chrono::milliseconds timeout) {
  const int to = StageNumber(stage);
  return WaitFor(
      [to](const std::vector<FrontEndCall>& calls) {
        // Only the stage reached is compared, so it does not matter from which stage the change
        // came.
        return std::any_of(calls.begin(), calls.end(), [to](const FrontEndCall& call) {
          return call.kind == FrontEndCall::Kind::kStage && call.to == to;
        });
      },
      timeout);
}

void RecordingFrontEnd::Record(FrontEndCall call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Wakes all waiters, since several threads may wait on changed_ for different things and a
  // single wake-up could reach the wrong one.
  changed_.notify_all();
}

}  // namespace ulvek::testing
