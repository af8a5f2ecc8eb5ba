#pragma once

#include "session/session_inputs.h"

namespace ulvek {

// What a front end knows of its session from the events so far, and the operator's choices.
struct SessionFacts {
  // An operation the operator asked for (connect, send, command) is queued or running.
  bool operationRunning = false;
  // The dispenser takes the activate command: a first-generation one once connected, a
  // second-generation one once the monitor has been in its transfer folder. It stays so.
  bool activationOpen = false;
  // The reset the operator chose; a manual one is sent with an action of its own.
  ResetMode resetMode = ResetMode::kAutomatic;
};

// What the operator may ask for next.
struct AllowedActions {
  bool connect = false;
  bool sendVersion = false;
  bool activate = false;
  bool reset = false;
};

// The one place that says which actions the facts allow; every front end offers only these.
inline AllowedActions ActionsAllowed(const SessionFacts& facts) {
  const bool free = !facts.operationRunning;
  return AllowedActions{free, free, facts.activationOpen && free,
                        facts.resetMode == ResetMode::kManual && free};
}

// Whether a successful connect of `request` opens the activate command.
inline bool ConnectOpensActivation(const ConnectRequest& request) {
  return ConnectEnablesActivate(request.type);
}

}  // namespace ulvek
