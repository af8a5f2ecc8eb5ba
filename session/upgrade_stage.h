#pragma once

#include <optional>
#include <string_view>

#include "session/session_steps.h"
#include "settings/language.h"

namespace ulvek {

// Where an upgrade stands, as the reply monitor follows it. The numbers are those the command
// line's JSON output prints for a stage change.
enum class UpgradeStage {
  kIdle = 0,                     // no reply awaited
  kAwaitingActivationReply = 1,  // the activation command is on the dispenser
  kAwaitingUpgradeResult = 2,    // the dispenser has answered the activation command
  kResetPending = 3,             // the upgrade succeeded; the reset command is still to go
  kAwaitingResetReply = 4,       // the reset command is on the dispenser
};

// What a stage awaits from the dispenser.
struct UpgradeStageRow {
  UpgradeStage stage;
  // The reply file the monitor looks for in this stage; empty when none is awaited.
  std::optional<std::string_view> awaitedReply;
  // The step that reply ends, and what is awaited as a waiting status names it.
  SessionStep replyStep;
  const Text* awaitedText;  // null when no reply is awaited
};

// The row of `stage`.
const UpgradeStageRow& StageRow(UpgradeStage stage);
inline bool AwaitsReply(UpgradeStage stage) { return StageRow(stage).awaitedReply.has_value(); }
inline int StageNumber(UpgradeStage stage) { return static_cast<int>(stage); }

// How the reset after a successful upgrade goes, as the operator has chosen it.
enum class ResetMode {
  kAutomatic,  // the monitor sends the reset command as soon as the upgrade succeeded
  kManual,     // the operator sends it when the dispenser may restart
};

// What happens to an upgrade, as far as its stage is concerned.
enum class StageEvent {
  kActivationUploaded,      // the activation command was stored on the dispenser
  kActivationNotUploaded,   // the activation command could not be uploaded
  kActivationReplyRead,     // the activation reply was looked at, whatever it said or not
  kUpgradeAcknowledged,     // the upgrade result says "ACK"
  kUpgradeNotAcknowledged,  // the upgrade result refused, could not be fetched or read
  kFileEntrySeen,       // the monitor looks at a file of a listing (the automatic reset's moment)
  kResetUploaded,       // a reset command was stored on the dispenser
  kResetNotUploaded,    // a reset command could not be uploaded
  kAutomaticResetSent,  // the monitor's own reset command went, whichever way it ended
  kResetReplyRead,      // the reset reply was looked at, whatever it said or not
};

// Where an event leads, and what the session does about it.
struct StageTransition {
  UpgradeStage to;
  // The outcome line of the reply is also shown to the operator in a message.
  bool showOutcome = false;
  // The monitor sends the reset command now (then reports kAutomaticResetSent).
  bool sendReset = false;

  bool operator==(const StageTransition&) const = default;
};

// The one place that knows how an upgrade moves on. `resetMode` is the operator's choice at the
// moment of the event. A reply event in a stage that does not await that reply changes nothing.
StageTransition NextStage(UpgradeStage from, StageEvent event, ResetMode resetMode);

// Names for test output and diagnostics ("awaiting_upgrade_result", "reset_uploaded").
const char* StageName(UpgradeStage stage);
const char* StageEventName(StageEvent event);

}  // namespace ulvek
