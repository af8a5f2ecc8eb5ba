#include "cli/upgrade_program.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <vector>

#include "cli/cli_texts.h"
#include "cli/console_output.h"
#include "cli/dispenser_run.h"
#include "cli/exit_codes.h"
#include "cli/history_command.h"
#include "cli/password_input.h"
#include "cli/run_history.h"
#include "cli/station_file.h"
#include "cli/upgrade_options.h"
#include "firmware/unpacker.h"
#include "platform/console.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "session/dispenser_type.h"
#include "session/session_inputs.h"
#include "session/startup_checks.h"
#include "settings/deploy_settings.h"
#include "settings/settings_file.h"

namespace ulvek::cli {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> gInterrupted{false};
std::atomic<int> gInterruptSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void NoteInterrupt(int signal) {
  gInterruptSignal.store(signal);
  gInterrupted.store(true);
}

void CatchInterrupts() { platform::OnStopRequest(NoteInterrupt); }

// The current local time in the activation time's form, as the dialog's date-time control
// shows it when it opens.
std::string LocalTimeNow() {
  return platform::LocalTimeText(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S");
}

// Settings taken from conn.ini where the command line leaves them open.
struct ResolvedSettings {
  Language language = kChinese;
  std::string defaultPortText;
  int typeIndex = 0;
};

bool ResolveSettings(const UpgradeOptions& options, ResolvedSettings& resolved,
                     std::string& error) {
  const SettingsFile conn;
  if (options.language) {
    resolved.language = *options.language;
  } else {
    resolved.language = StoredLanguage(conn);
  }
  resolved.defaultPortText =
      options.portText
          ? *options.portText
          : std::to_string(conn.ReadInt(settings_keys::kServerSection, settings_keys::kPort, 21));
  if (options.typeIndex) {
    resolved.typeIndex = *options.typeIndex;
  } else {
    const unsigned stored = conn.ReadInt(settings_keys::kServerSection, settings_keys::kType, 0);
    if (!IsDispenserTypeIndex(stored)) {
      error = "conn.ini holds dispenser type " + std::to_string(stored) + "; give --type";
      return false;
    }
    resolved.typeIndex = static_cast<int>(stored);
  }
  return true;
}

bool ReadPassword(const UpgradeOptions& options, Language language, const Text& prompt,
                  SecretText& secret, std::string& error) {
  SecretReadResult read;
  if (options.passwordFromStdin) {
    read = ReadSecretLine(stdin);
  } else {
    const int terminal = OpenControllingTerminal();
    read = ReadSecretFromTerminal(terminal, std::string(Pick(prompt, language)));
    platform::CloseTerminal(terminal);
  }
  if (!read.ok) {
    error = read.error;
    return false;
  }
  secret = std::move(read.secret);
  return true;
}

// The port text a dispenser is reached with: its own, or the run's.
std::string PortTextOf(const DispenserAddress& address, const std::string& defaultPortText) {
  return address.portText.empty() ? defaultPortText : address.portText;
}

// "<ip>:<port>": how the output names a dispenser, with the port the connection really uses.
std::string Label(const Endpoint& endpoint, const std::string& portText) {
  return endpoint.host + ":" + (endpoint.port ? std::to_string(*endpoint.port) : portText);
}

// Ends the program before any dispenser was contacted.
int Stop(ConsoleOutput& output, bool json, ExitCode code, const std::string& text) {
  output.Error(text);
  if (json) output.Final(ToInt(code), text);
  return ToInt(code);
}

}  // namespace

int RunUpgradeProgram(const std::vector<std::string>& args) {
  if (IsHistoryCommand(args)) return RunHistoryCommand(args);
  const ParsedUpgradeOptions parsed = ParseUpgradeOptions(args);
  if (!parsed.ok()) {
    platform::WriteText(stderr, "ulvek-upgrade: " + PrintableText(parsed.error) +
                                    "\nTry 'ulvek-upgrade --help' for more information.\n");
    return ToInt(ExitCode::kUsage);
  }
  UpgradeOptions options = parsed.options;
  if (options.help) {
    platform::WriteText(stdout, UpgradeHelpText(DefaultDeployPath()));
    return ToInt(ExitCode::kSuccess);
  }
  if (options.version) {
    platform::WriteText(stdout, "ulvek-upgrade " ULVEK_VERSION "\n");
    return ToInt(ExitCode::kSuccess);
  }

  ConsoleOutput output(stdout, stderr,
                       options.json ? ConsoleOutput::Mode::kJson : ConsoleOutput::Mode::kText,
                       platform::TakesCursorMovements(1));
  // A station file is checked whole before anything else happens.
  if (options.stationFile) {
    const StationFile station = ReadStationFile(*options.stationFile);
    if (!station.ok()) return Stop(output, options.json, ExitCode::kUsage, station.error);
    options.dispensers = StationAddresses(station);
  }

  ResolvedSettings settings;
  std::string error;
  if (!ResolveSettings(options, settings, error)) {
    return Stop(output, options.json, ExitCode::kUsage, error);
  }
  const Language language = settings.language;
  output.SetLanguage(language);

  // Two sessions on one dispenser would take each other's replies.
  std::set<std::string> labels;
  for (const DispenserAddress& address : options.dispensers) {
    const std::string portText = PortTextOf(address, settings.defaultPortText);
    const std::string label = Label(EndpointOf(address.ip, portText), portText);
    if (!labels.insert(label).second) {
      return Stop(output, options.json, ExitCode::kUsage, "dispenser " + label + " named twice");
    }
  }

  const fs::path deployPath = options.deployPath.value_or(DefaultDeployPath());
  const DeployLoadResult deploy = LoadDeploySettings(deployPath, language);
  if (!deploy.settings) return Stop(output, options.json, ExitCode::kFailure, deploy.error);

  if (!options.resetOnly) {
    std::error_code ignored;
    if (!fs::exists(fs::path("download") / platform::Utf8Path(options.packageName), ignored)) {
      return Stop(output, options.json, ExitCode::kUsage,
                  std::string(Pick(texts::kPackageMissing, language)) + options.packageName);
    }
  }

  SecretText operatorPassword;
  if (!ReadPassword(options, language, texts::kOperatorPasswordPrompt, operatorPassword, error)) {
    return Stop(output, options.json, ExitCode::kUsage, error);
  }
  SecretText dynamicPassword;
  if (options.useDynamicPassword &&
      !ReadPassword(options, language, texts::kDynamicPasswordPrompt, dynamicPassword, error)) {
    return Stop(output, options.json, ExitCode::kUsage, error);
  }
  const bool accepted =
      CheckOperatorAccount(*deploy.settings, options.operatorUser, operatorPassword.text());
  operatorPassword.Wipe();
  if (!accepted) {
    return Stop(output, options.json, ExitCode::kLoginRefused,
                std::string(Pick(texts::kOperatorRefused, language)));
  }

  // Once the operator is known: leftovers of earlier runs go, and an open deployment file is named.
  for (const std::string& notice : StartupNotices(deployPath, language)) output.Warning(notice);

  if (options.activationTime && *options.activationTime < LocalTimeNow()) {
    // Both texts have the same fixed form, so they compare as times.
    output.Warning(texts::ActivationTimePast(language, *options.activationTime));
  }

  station::PrivateRunFolder runFolder;
  if (runFolder.path().empty()) {
    return Stop(output, options.json, ExitCode::kFailure, "cannot create a private working folder");
  }
  CatchInterrupts();

  // The history lies beside conn.ini; trouble with it is said once and never stops the run.
  history::HistoryStore history(fs::path(history::kHistoryFileName),
                                HistoryTroubleWarning(output, language));
  history.Writable();  // opened now, so its trouble is said before the first dispenser's lines

  // What every dispenser of the run gets unless its address or the station file says otherwise.
  DispenserPlan common;
  common.connect.type = FindDispenserType(settings.typeIndex);
  if (options.useDynamicPassword)
    common.connect.credentials.dynamicPassword = dynamicPassword.text();
  common.activation = options.activationTime ? Activation{true, *options.activationTime}
                                             : Activation{false, LocalTimeNow()};
  // The manual reset button is only there with the manual reset type, so a reset on its own
  // goes out as the dialog's button sends it.
  common.resetMode =
      options.manualReset || options.resetOnly ? ResetMode::kManual : ResetMode::kAutomatic;
  // The dialog's own choices stay as they are unless an option of this run sets them.
  common.remember.type = options.typeIndex.has_value();
  common.remember.activationType = options.activationTime.has_value();
  common.remember.resetType = options.manualReset;

  const std::size_t count = options.dispensers.size();
  std::vector<DispenserPlan> plans;
  plans.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const DispenserAddress& address = options.dispensers[i];
    DispenserPlan plan = common;
    plan.portText = PortTextOf(address, settings.defaultPortText);
    plan.connect.endpoint = EndpointOf(address.ip, plan.portText);
    ApplyStationSettings(address, options.resetOnly, plan);
    // conn.ini remembers the first dispenser named on the command line, as if the dialog had
    // connected to it; a station run leaves it alone.
    if (i == 0 && !options.stationFile) plan.settingsPath = fs::path(SettingsFile::kDefaultPath);
    plan.label = Label(plan.connect.endpoint, plan.portText);
    if (!address.name.empty()) plan.label = address.name + " " + plan.label;
    plan.resetOnly = options.resetOnly;
    plan.packageName = options.packageName;
    plan.pollPeriod = options.pollPeriod;
    plan.history = &history;
    plan.dispenserName = address.name;
    if (options.stationFile) plan.station = options.stationFile->filename().string();
    plans.push_back(std::move(plan));
  }

  SessionOptions sessionOptions;
  sessionOptions.language = language;
  sessionOptions.deploy = *deploy.settings;
  sessionOptions.unpackerFolder = DefaultUnpackerFolder();
  sessionOptions.localFolder = runFolder.path();
  const RunLimits limits{std::chrono::steady_clock::now() + options.timeout, &gInterrupted,
                         &gInterruptSignal};
  CommandLineStation frontEnd(plans, language, output);
  std::vector<ExitCode> codes;
  {
    station::StationRun run(std::move(plans), std::move(sessionOptions), limits, frontEnd);
    run.Start();
    for (const station::DispenserOutcome& outcome : run.Wait()) {
      codes.push_back(ExitCodeOf(outcome.result));
    }
  }
  dynamicPassword.Wipe();
  // Record writes that waited for another program's lock go in now, or the run says so.
  history.Finish();

  const ExitCode code = CombineExitCodes(codes);
  int failed = 0;
  for (ExitCode each : codes) failed += each == ExitCode::kSuccess ? 0 : 1;
  output.Final(ToInt(code),
               texts::SummaryLine(language, static_cast<int>(count), failed, ToInt(code)));
  return ToInt(code);
}

}  // namespace ulvek::cli
