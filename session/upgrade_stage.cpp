/*
 * Decides how an upgrade moves from stage to stage. NextStage is a pure function: it takes the
 * current stage, an event and the reset mode, and returns the new stage with flags telling the
 * caller what to show or send. The caller keeps the stage and carries out the flags. A constant
 * table says which reply file each stage waits for.
 */
#include "session/upgrade_stage.h"

#include <array>

#include "formats/reply_file.h"
#include "session/dispenser_texts.h"

namespace ulvek {
namespace {

// kDataReplyName stands in two rows, so the file name alone does not tell an activation reply from
// a reset reply; the stage does.
constexpr std::array<UpgradeStageRow, 5> kStages{{
    {UpgradeStage::kIdle, std::nullopt, SessionStep::kActivationReply, nullptr},
    {UpgradeStage::kAwaitingActivationReply, kDataReplyName, SessionStep::kActivationReply,
     &texts::kAwaitedActivationReply},
    {UpgradeStage::kAwaitingUpgradeResult, kEventReplyName, SessionStep::kUpgradeResult,
     &texts::kAwaitedUpgradeResult},
    {UpgradeStage::kResetPending, std::nullopt, SessionStep::kReset, nullptr},
    {UpgradeStage::kAwaitingResetReply, kDataReplyName, SessionStep::kResetReply,
     &texts::kAwaitedResetReply},
}};

// A reply is read only in the stage that awaits it; anywhere else it changes nothing.
StageTransition ReplyRead(UpgradeStage from, UpgradeStage awaiting, StageTransition then) {
  return from == awaiting ? then : StageTransition{from};
}

}  // namespace

const UpgradeStageRow& StageRow(UpgradeStage stage) {
  for (const UpgradeStageRow& row : kStages) {
    if (row.stage == stage) return row;
  }
  // A value outside the enum is treated as kIdle, which awaits nothing.
  return kStages.front();
}

StageTransition NextStage(UpgradeStage from, StageEvent event, ResetMode resetMode) {
  using enum UpgradeStage;
  switch (event) {
    case StageEvent::kActivationUploaded:
      return {kAwaitingActivationReply};
    case StageEvent::kActivationNotUploaded:
      // Whatever was awaited before belongs to an upgrade the operator has moved on from.
      return {kIdle};
    case StageEvent::kActivationReplyRead:
      // Whatever the dispenser answered, it may upgrade all the same: its result is awaited.
      return ReplyRead(from, kAwaitingActivationReply, {kAwaitingUpgradeResult});
    case StageEvent::kUpgradeAcknowledged:
      // With the automatic reset nobody needs to close a message before the reset goes out.
      return ReplyRead(from, kAwaitingUpgradeResult,
                       {kResetPending, resetMode == ResetMode::kManual});
    case StageEvent::kUpgradeNotAcknowledged:
      // The upgrade ends here with a message, and no reset becomes due.
      return ReplyRead(from, kAwaitingUpgradeResult, {kIdle, true});
    case StageEvent::kFileEntrySeen:
      if (from == kResetPending && resetMode == ResetMode::kAutomatic) {
        // The stage stays kResetPending until kAutomaticResetSent is reported, so a second
        // kFileEntrySeen before that would ask for the reset again. Example: kUpgradeAcknowledged
        // with kAutomatic gives kResetPending without a message, the next file entry sets
        // sendReset, and kAutomaticResetSent leads to kAwaitingResetReply.
        return {kResetPending, false, true};
      }
      return {from};
    case StageEvent::kResetUploaded:
      // Accepted from every stage: a reset uploaded during kAwaitingUpgradeResult ends the wait
      // for that result.
      return {kAwaitingResetReply};
    case StageEvent::kResetNotUploaded:
      // In kResetPending the reset therefore stays due, whereas a failed activation upload falls
      // back to kIdle.
      return {from};
    case StageEvent::kAutomaticResetSent:
      // Its reply is awaited whichever way the upload ended.
      return {kAwaitingResetReply};
    case StageEvent::kResetReplyRead:
      return ReplyRead(from, kAwaitingResetReply, {kIdle, true});
  }
  return {from};
}

const char* StageName(UpgradeStage stage) {
  switch (stage) {
    case UpgradeStage::kIdle:
      return "idle";
    case UpgradeStage::kAwaitingActivationReply:
      return "awaiting_activation_reply";
    case UpgradeStage::kAwaitingUpgradeResult:
      return "awaiting_upgrade_result";
    case UpgradeStage::kResetPending:
      return "reset_pending";
    case UpgradeStage::kAwaitingResetReply:
      return "awaiting_reset_reply";
  }
  return "unknown";
}

const char* StageEventName(StageEvent event) {
  switch (event) {
    case StageEvent::kActivationUploaded:
      return "activation_uploaded";
    case StageEvent::kActivationNotUploaded:
      return "activation_not_uploaded";
    case StageEvent::kActivationReplyRead:
      return "activation_reply_read";
    case StageEvent::kUpgradeAcknowledged:
      return "upgrade_acknowledged";
    case StageEvent::kUpgradeNotAcknowledged:
      return "upgrade_not_acknowledged";
    case StageEvent::kFileEntrySeen:
      return "file_entry_seen";
    case StageEvent::kResetUploaded:
      return "reset_uploaded";
    case StageEvent::kResetNotUploaded:
      return "reset_not_uploaded";
    case StageEvent::kAutomaticResetSent:
      return "automatic_reset_sent";
    case StageEvent::kResetReplyRead:
      return "reset_reply_read";
  }
  return "unknown";
}

}  // namespace ulvek
