#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "session/dispenser_session.h"
#include "session/session_events.h"
#include "station/station_run.h"

namespace ulvek::cli {

using DispenserPlan = station::DispenserPlan;
using RunLimits = station::RunLimits;

// The exit status of one dispenser's result.
ExitCode ExitCodeOf(station::DispenserResult result);

struct DispenserOutcome {
  ExitCode code = ExitCode::kFailure;
  std::string text;  // the result line, in the run's language
};

// The command line's front end for one dispenser session: prints what the session reports, under
// the dispenser's label.
class CommandLineFrontEnd : public SessionEvents {
 public:
  CommandLineFrontEnd(std::string label, Language language, ConsoleOutput& output);

  void AppendLog(const std::string& line) override;
  void ShowMessage(const std::string& text) override;
  void UploadProgress(std::string_view remoteName, std::uint64_t sent,
                      std::uint64_t total) override;
  void StageChanged(UpgradeStage from, UpgradeStage to) override;
  void StepFinished(const StepReport& report) override;
  void ReplyWaitUpdated(const ReplyWait& wait) override;

  // The dispenser's result line.
  void Finished(const station::DispenserOutcome& outcome);

 private:
  std::string label_;
  Language language_;
  ConsoleOutput& output_;
};

// The command line's front end for a whole station run: one CommandLineFrontEnd per dispenser.
class CommandLineStation : public station::StationRunEvents {
 public:
  CommandLineStation(const std::vector<DispenserPlan>& plans, Language language,
                     ConsoleOutput& output);

  SessionEvents& EventsOf(std::size_t index) override;
  void DispenserFinished(std::size_t index, const station::DispenserOutcome& outcome) override;

 private:
  std::vector<std::unique_ptr<CommandLineFrontEnd>> frontEnds_;
};

// Runs the whole flow for one dispenser on its own session, in `options.localFolder`, and says
// how it ended. Prints the dispenser's result line.
DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              ConsoleOutput& output, const RunLimits& limits);

}  // namespace ulvek::cli
