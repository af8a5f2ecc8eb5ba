/*
 * Carries out the "history" and "report" commands, which read the stored upgrade attempts and
 * print a list or write a report file. RunHistoryCommand parses the arguments into a HistoryArgs,
 * settles the language, and hands both to ListHistory or WriteReport, whose return value is the
 * exit status. Parsing signals problems through an error text, where empty means success, and the
 * later steps rely on the combinations it has checked.
 */
#include "cli/history_command.h"

#include <cstdio>
#include <optional>

#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/history_listing.h"
#include "cli/option_reader.h"
#include "cli/upgrade_options.h"
#include "history/history_reader.h"
#include "history/history_store.h"
#include "history/history_texts.h"
#include "history/service_report_file.h"
#include "platform/console.h"
#include "platform/utf8_path.h"
#include "settings/language.h"
#include "settings/settings_file.h"
#include "station/history_filters.h"

namespace ulvek::cli {
namespace {

namespace t = history::texts;

// An unset language means the one from the settings file. An unset reportId lets Parse tell the
// first bare argument of "report" from a surplus one.
struct HistoryArgs {
  history::HistoryFilter filter;
  bool json = false;
  bool csv = false;
  std::optional<Language> language;
  std::optional<std::int64_t> reportId;
  bool visit = false;
  std::string output;
  bool help = false;
};

// Checks one option with its value and stores it, returning an error text or an empty string.
// `report` decides which names exist, so "report --since ..." ends as an unknown option. A value
// is stored only after its check, and for options such as --since or --language a later one
// replaces an earlier one.
std::string ApplyOption(HistoryArgs& parsed, bool report, const std::string& name,
                        const std::string& value) {
  if (!report && name == "--dispenser") {
    if (!station::SetDispenserFilter(value, parsed.filter)) {
      return "--dispenser takes IP or IP:PORT";
    }
  } else if (!report && (name == "--since" || name == "--until")) {
    if (!station::IsHistoryDate(value)) return name + " takes a date as yyyy-MM-dd";
    (name == "--since" ? parsed.filter.since : parsed.filter.until) = value;
  } else if (!report && name == "--result") {
    if (!station::IsHistoryResult(value)) {
      return "--result takes succeeded, failed or unfinished";
    }
    parsed.filter.result = value;
  } else if (name == "--language") {
    if (value != "zh" && value != "en") return "--language takes zh or en";
    parsed.language = value == "en" ? kEnglish : kChinese;
  } else if (report && (name == "-o" || name == "--output")) {
    if (value.empty()) return name + " needs a file name";
    parsed.output = value;
  } else {
    return "unknown option " + name + " (see --help)";
  }
  return {};
}

// Needs args[0] to be the command word. Arguments are first read one by one, then the combination
// is checked, so the order of options does not matter. After success without --help, a report has
// both a record number and an output name, and --json and --csv are not both set.
std::string Parse(const std::vector<std::string>& args, HistoryArgs& parsed) {
  const bool report = args[0] == "report";
  OptionReader reader(args, 1, false);
  CommandLineArgument argument;
  while (reader.Next(argument)) {
    const std::string& name = argument.name;
    // A flag takes no value, so "--json=x" does not count as one and falls to the option branch,
    // where ApplyOption knows no such name.
    const bool flag = argument.isOption && !argument.attachedValue;
    if (flag && name == "--help") {
      parsed.help = true;
    } else if (flag && !report && name == "--json") {
      parsed.json = true;
    } else if (flag && !report && name == "--csv") {
      parsed.csv = true;
    } else if (flag && report && name == "--visit") {
      parsed.visit = true;
    } else if (argument.isOption) {
      const std::optional<std::string> value = reader.ValueOf(argument);
      if (!value) return MissingValueError(name);
      if (std::string error = ApplyOption(parsed, report, name, *value); !error.empty()) {
        return error;
      }
    } else if (report && !parsed.reportId) {
      parsed.reportId = station::ParseRecordNumber(name);
      if (!parsed.reportId) return "report takes a record number (see 'ulvek-upgrade history')";
    } else {
      return "unexpected argument \"" + name + "\"";
    }
  }
  // Comes before the completeness checks, so "report --help" works without a record number. A bad
  // argument met while reading has already returned its error.
  if (parsed.help) return {};
  if (parsed.json && parsed.csv) return "--json and --csv exclude each other";
  if (report && !parsed.reportId) return "report needs a record number";
  if (report && parsed.output.empty()) return "report needs -o FILE.html";
  return {};
}

// The settings file is consulted only when --language was not given.
Language LanguageOf(const HistoryArgs& parsed) {
  if (parsed.language) return *parsed.language;
  return StoredLanguage(SettingsFile());
}

// `what` may hold a path or other outside text, so it is escaped, while the prefix is one of the
// program's own texts. Returns the status so that callers can report and leave in one statement.
int Fail(Language language, const Text& prefix, const std::string& what, ExitCode code) {
  platform::WriteText(
      stderr, "ulvek-upgrade: " + std::string(Pick(prefix, language)) + PrintableText(what) + "\n");
  return ToInt(code);
}

int ListHistory(const HistoryArgs& parsed, Language language) {
  const history::HistoryReading reading =
      history::ReadHistory(history::kHistoryFileName, parsed.filter);
  if (!reading.error.empty()) {
    return Fail(language, t::kCannotRead, reading.error, ExitCode::kFailure);
  }
  // The machine-readable formats are chosen before the checks for a missing or empty history, so a
  // script that asked for JSON or CSV does not get a sentence meant for people. Having nothing to
  // list is a success in each format.
  if (parsed.json) {
    PrintAttemptsJson(stdout, reading.attempts);
  } else if (parsed.csv) {
    PrintAttemptsCsv(stdout, reading.attempts);
  } else if (reading.missing) {
    platform::WriteText(stdout, std::string(Pick(t::kNoHistory, language)) +
                                    history::kHistoryFileName +
                                    std::string(Pick(t::kNoHistoryEnd, language)) + "\n");
  } else if (reading.attempts.empty()) {
    platform::WriteText(stdout, std::string(Pick(t::kNothingMatches, language)) + "\n");
  } else {
    PrintAttemptsTable(stdout, reading.attempts, language);
  }
  return ToInt(ExitCode::kSuccess);
}

int WriteReport(const HistoryArgs& parsed, Language language) {
  // Parse has made sure that reportId holds a number; reading an empty optional here would be
  // undefined behaviour.
  const history::ReportWriting written =
      history::WriteServiceReport(history::kHistoryFileName, *parsed.reportId, parsed.visit,
                                  language, platform::Utf8Path(parsed.output));
  switch (written.outcome) {
    case history::ReportOutcome::kCannotRead:
      return Fail(language, t::kCannotRead, written.detail, ExitCode::kFailure);
    case history::ReportOutcome::kNoSuchAttempt:
      // The number came from the command line, so an unknown one ends with the usage status 2,
      // while failed reading or writing ends with 1.
      return Fail(language, t::kNoSuchAttempt, std::to_string(*parsed.reportId), ExitCode::kUsage);
    case history::ReportOutcome::kCannotWrite:
      return Fail(language, t::kCannotWriteReport, parsed.output, ExitCode::kFailure);
    case history::ReportOutcome::kWritten:
      break;
  }
  platform::WriteText(
      stdout, std::string(Pick(t::kReportWritten, language)) + PrintableText(parsed.output) + "\n");
  return ToInt(ExitCode::kSuccess);
}

// Printed as it stands, in English whatever the language option says. The option names are
// repeated here by hand, so a change in Parse or ApplyOption has to be made here too.
constexpr const char* kHelp =
    R"(Usage: ulvek-upgrade history [--dispenser IP[:PORT]] [--since yyyy-MM-dd]
                            [--until yyyy-MM-dd] [--result RESULT] [--json | --csv]
       ulvek-upgrade report ID [--visit] -o FILE.html

Reads the service history (./service-history.db in the working folder, beside
conn.ini); no login is needed.

history   lists the upgrade attempts, oldest first: as a table, as one JSON
          object per line (--json), or as CSV (--csv). Filters:
            --dispenser IP[:PORT]  attempts on this dispenser
            --since / --until DATE local start date, both inclusive
            --result RESULT        succeeded, failed or unfinished
report    writes a printable one-page service report of attempt ID to FILE.html;
          with --visit, of every attempt of that station on that day (the
          attempts of one station file, or else of the same PC user).

Both take --language zh|en (default: conn.ini [Language] LanguageType).
)";

}  // namespace

// Has to hold before RunHistoryCommand is called, which reads args[0] unchecked and treats any
// word but "report" as "history".
bool IsHistoryCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "history" || args[0] == "report");
}

int RunHistoryCommand(const std::vector<std::string>& args) {
  HistoryArgs parsed;
  // Usage errors and help are dealt with before LanguageOf, so neither touches the settings file,
  // and both are in English.
  if (const std::string error = Parse(args, parsed); !error.empty()) {
    platform::WriteText(stderr, "ulvek-upgrade " + args[0] + ": " + PrintableText(error) +
                                    "\nTry 'ulvek-upgrade " + args[0] + " --help'.\n");
    return ToInt(ExitCode::kUsage);
  }
  if (parsed.help) {
    platform::WriteText(stdout, kHelp);
    return ToInt(ExitCode::kSuccess);
  }
  const Language language = LanguageOf(parsed);
  return args[0] == "report" ? WriteReport(parsed, language) : ListHistory(parsed, language);
}

}  // namespace ulvek::cli
