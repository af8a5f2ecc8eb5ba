/*
 * Connects dispenser sessions to the console output and turns their results into exit statuses. A
 * CommandLineFrontEnd passes a session's events on under its label, converting stages, steps and
 * outcomes to numbers or names on the way. A station run gets its front ends from
 * CommandLineStation by plan index, while RunDispenser builds one for a single session and reports
 * the result itself once the driver returns.
 */
#include "cli/dispenser_run.h"

#include <utility>

#include "cli/cli_texts.h"
#include "station/dispenser_driver.h"
#include "station/run_history.h"

namespace ulvek::cli {

// The switch has no default, so compilers can warn when a new result is not mapped. The return
// after it covers a value outside the enumeration.
ExitCode ExitCodeOf(station::DispenserResult result) {
  using station::DispenserResult;
  switch (result) {
    case DispenserResult::kSucceeded:
      return ExitCode::kSuccess;
    case DispenserResult::kLocalFailure:
      return ExitCode::kFailure;
    case DispenserResult::kLoginRefused:
      return ExitCode::kLoginRefused;
    case DispenserResult::kConnectFailed:
      return ExitCode::kConnectFailed;
    case DispenserResult::kSendFailed:
      return ExitCode::kSendFailed;
    case DispenserResult::kStepRefused:
      return ExitCode::kStepRefused;
    case DispenserResult::kTimedOut:
      return ExitCode::kTimedOut;
    case DispenserResult::kInterrupted:
      return ExitCode::kInterrupted;
    case DispenserResult::kTerminated:
      return ExitCode::kTerminated;
  }
  return ExitCode::kFailure;
}

// Keeps a reference to the output, which must therefore outlive the front end.
CommandLineFrontEnd::CommandLineFrontEnd(std::string label, Language language,
                                         ConsoleOutput& output)
    : label_(std::move(label)), language_(language), output_(output) {}

void CommandLineFrontEnd::AppendLog(const std::string& line) { output_.Log(label_, line); }

void CommandLineFrontEnd::ShowMessage(const std::string& text) {
  // Nobody is there to close a message box: print it and go on.
  output_.Message(label_, Pick(texts::kMessageMark, language_), text);
}

void CommandLineFrontEnd::UploadProgress(std::string_view remoteName, std::uint64_t sent,
                                         std::uint64_t total) {
  output_.Progress(label_, remoteName, sent, total);
}

void CommandLineFrontEnd::ReplyWaitUpdated(const ReplyWait& wait) { output_.Waiting(label_, wait); }

void CommandLineFrontEnd::StageChanged(UpgradeStage from, UpgradeStage to) {
  output_.Stage(label_, StageNumber(from), StageNumber(to));
}

// Shows up in JSON mode only, as stage changes do: ConsoleOutput drops both in text mode.
void CommandLineFrontEnd::StepFinished(const StepReport& report) {
  output_.Step(label_, StepName(report.step), OutcomeName(report.outcome), report.detail);
}

void CommandLineFrontEnd::Finished(const station::DispenserOutcome& outcome) {
  output_.Result(label_, ToInt(ExitCodeOf(outcome.result)), outcome.text);
}

CommandLineStation::CommandLineStation(const std::vector<DispenserPlan>& plans, Language language,
                                       ConsoleOutput& output) {
  frontEnds_.reserve(plans.size());
  for (const DispenserPlan& plan : plans) {
    // Held by pointer, so a front end keeps its address and the references EventsOf hands out stay
    // valid as long as the station object lives.
    frontEnds_.push_back(std::make_unique<CommandLineFrontEnd>(plan.label, language, output));
  }
}

// The index is the position in the plans given to the constructor; at() throws for one out of
// range.
SessionEvents& CommandLineStation::EventsOf(std::size_t index) { return *frontEnds_.at(index); }

void CommandLineStation::DispenserFinished(std::size_t index,
                                           const station::DispenserOutcome& outcome) {
  frontEnds_.at(index)->Finished(outcome);
}

DispenserOutcome RunDispenser(const DispenserPlan& plan, SessionOptions options,
                              ConsoleOutput& output, const RunLimits& limits) {
  CommandLineFrontEnd frontEnd(plan.label, options.language, output);
  // Declared after frontEnd, which it is given, so it is destroyed first. It must also be built
  // before the next statement moves `options` away, since it reads the language from there.
  station::RunHistory history(plan, frontEnd, options.language);
  const station::DispenserOutcome outcome =
      station::RunDispenser(plan, std::move(options), frontEnd, limits, history);
  frontEnd.Finished(outcome);
  return {ExitCodeOf(outcome.result), outcome.text};
}

}  // namespace ulvek::cli
