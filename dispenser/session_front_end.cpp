/*
 * Maps session steps and their outcomes to fixed lower-case names; the strings are literals, so
 * callers may keep the pointers and must not free them.
 */
#include "dispenser/session_front_end.h"

namespace ulvek {

const char* StepName(SessionStep step) {
  switch (step) {
    case SessionStep::kConnect:
      return "connect";
    case SessionStep::kSendVersion:
      return "send_version";
    case SessionStep::kActivate:
      return "activate";
    case SessionStep::kActivationReply:
      return "activation_reply";
    case SessionStep::kUpgradeResult:
      return "upgrade_result";
    case SessionStep::kReset:
      return "reset";
    case SessionStep::kResetReply:
      return "reset_reply";
  }
  // Reached only by a value outside the cases above, such as one cast from an integer; without it
  // the function would end without returning a value.
  return "unknown";
}

const char* OutcomeName(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::kSucceeded:
      return "succeeded";
    case StepOutcome::kFailed:
      return "failed";
    case StepOutcome::kLoginRejected:
      return "login_rejected";
    case StepOutcome::kRefused:
      return "refused";
    case StepOutcome::kNotFetched:
      return "not_fetched";
    case StepOutcome::kUnreadable:
      return "unreadable";
  }
  return "unknown";
}

}  // namespace ulvek
