#pragma once

#include <atomic>

#include "session/dispenser_session.h"
#include "session/session_events.h"
#include "station/run_history.h"
#include "station/station_run.h"

namespace ulvek::station {

// Runs the whole flow for one dispenser on its own session and says how it ended: connects, walks
// into the transfer folder, sends the version, drops the commands and follows the replies, one
// step at a time. Every event of the session reaches `frontEnd` (after `history` has heard it),
// and so do the history's notes. `options` carries the private local folder of this dispenser.
// `stopped`, when given, interrupts this dispenser alone. Says nothing of the outcome itself.
DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              SessionEvents& frontEnd, const RunLimits& limits, RunHistory& history,
                              const std::atomic<bool>* stopped = nullptr);

}  // namespace ulvek::station
