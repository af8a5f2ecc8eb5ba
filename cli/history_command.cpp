#include "cli/history_command.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>

#include "cli/console_output.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/upgrade_options.h"
#include "history/history_reader.h"
#include "history/history_store.h"
#include "history/history_texts.h"
#include "history/service_report.h"
#include "settings/language.h"
#include "settings/settings_file.h"

namespace ulvek::cli {
namespace {

namespace t {
inline constexpr Text kNoHistory{"工作目录中还没有服务记录（",
                                 "There is no service history in this folder yet ("};
inline constexpr Text kNoHistoryEnd{"）", ")"};
inline constexpr Text kNothingMatches{"没有符合条件的记录", "No attempt matches"};
inline constexpr Text kCannotRead{"无法读取服务记录：", "Cannot read the service history: "};
inline constexpr Text kNoSuchAttempt{"没有这条记录：", "No such record: "};
inline constexpr Text kCannotWriteReport{"无法写入报告：", "Cannot write the report: "};
inline constexpr Text kReportWritten{"报告已写入：", "Report written: "};
inline constexpr Text kHeadId{"记录", "ID"};
inline constexpr Text kHeadStarted{"开始时间", "Started"};
inline constexpr Text kHeadDispenser{"油机", "Dispenser"};
inline constexpr Text kHeadType{"类型", "Type"};
inline constexpr Text kHeadPackage{"版本包", "Package"};
inline constexpr Text kHeadOperator{"操作员", "Operator"};
inline constexpr Text kHeadResult{"结果", "Result"};
}  // namespace t

struct HistoryArgs {
  history::HistoryFilter filter;
  bool json = false;
  bool csv = false;
  std::optional<int> language;
  std::optional<std::int64_t> reportId;
  bool visit = false;
  std::string output;
  bool help = false;
};

bool IsDate(const std::string& text) {
  // yyyy-MM-dd, a real date
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int year = 0, month = 0, day = 0;
  const char* p = text.data();
  if (std::from_chars(p, p + 4, year).ptr != p + 4 ||
      std::from_chars(p + 5, p + 7, month).ptr != p + 7 ||
      std::from_chars(p + 8, p + 10, day).ptr != p + 10) {
    return false;
  }
  return std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(month),
                                     std::chrono::day(day)}
      .ok();
}

std::optional<std::int64_t> ParseId(const std::string& text) {
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

std::string ApplyOption(HistoryArgs& parsed, bool report, const std::string& name,
                        const std::string& value) {
  if (!report && name == "--dispenser") {
    const std::size_t colon = value.find(':');
    parsed.filter.address = value.substr(0, colon);
    if (!IsDottedIpv4(parsed.filter.address)) return "--dispenser takes IP or IP:PORT";
    if (colon != std::string::npos) {
      const auto port = ParseId(value.substr(colon + 1));
      if (!port || *port > 65535) return "--dispenser takes IP or IP:PORT";
      parsed.filter.port = static_cast<int>(*port);
    }
  } else if (!report && (name == "--since" || name == "--until")) {
    if (!IsDate(value)) return name + " takes a date as yyyy-MM-dd";
    (name == "--since" ? parsed.filter.since : parsed.filter.until) = value;
  } else if (!report && name == "--result") {
    if (value != history::kSucceeded && value != history::kFailed &&
        value != history::kUnfinished) {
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

std::string Parse(const std::vector<std::string>& args, HistoryArgs& parsed) {
  const bool report = args[0] == "report";
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--help") {
      parsed.help = true;
    } else if (!report && argument == "--json") {
      parsed.json = true;
    } else if (!report && argument == "--csv") {
      parsed.csv = true;
    } else if (report && argument == "--visit") {
      parsed.visit = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      const std::size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return name + " needs a value";
      }
      if (std::string error = ApplyOption(parsed, report, name, value); !error.empty()) {
        return error;
      }
    } else if (report && !parsed.reportId) {
      parsed.reportId = ParseId(argument);
      if (!parsed.reportId) return "report takes a record number (see 'ulvek-upgrade history')";
    } else {
      return "unexpected argument \"" + argument + "\"";
    }
  }
  if (parsed.help) return {};
  if (parsed.json && parsed.csv) return "--json and --csv exclude each other";
  if (report && !parsed.reportId) return "report needs a record number";
  if (report && parsed.output.empty()) return "report needs -o FILE.html";
  return {};
}

int LanguageOf(const HistoryArgs& parsed) {
  if (parsed.language) return *parsed.language;
  return SettingsFile().ReadInt(settings_keys::kLanguageSection, settings_keys::kLanguageType, 0) ==
                 1
             ? kEnglish
             : kChinese;
}

std::string SizeJson(const std::optional<std::uint64_t>& size) {
  return size ? std::to_string(*size) : "null";
}

std::string AttemptJson(const history::AttemptRecord& attempt) {
  std::vector<std::string> firmware;
  for (const history::FirmwareRecord& file : attempt.firmware) {
    firmware.push_back(JsonObject()
                           .Add("name", file.name)
                           .AddJson("size", SizeJson(file.size))
                           .Add("sha256", file.sha256)
                           .Add("sent", file.stored)
                           .Text());
  }
  std::vector<std::string> steps;
  for (const history::StepRecord& step : attempt.steps) {
    steps.push_back(JsonObject()
                        .Add("step", step.step)
                        .Add("outcome", step.outcome)
                        .Add("time", step.time.local)
                        .Add("time_utc", step.time.utc)
                        .Add("command", step.command)
                        .Add("activate_at", step.activateAt)
                        .Add("acknowledge", step.acknowledge)
                        .Add("comment", step.comment)
                        .Add("detail", step.detail)
                        .Text());
  }
  return JsonObject()
      .Add("id", attempt.id)
      .Add("dispenser", attempt.Dispenser())
      .Add("name", attempt.start.dispenserName)
      .Add("station", attempt.start.station)
      .Add("type", attempt.start.type)
      .Add("started", attempt.start.started.local)
      .Add("started_utc", attempt.start.started.utc)
      .Add("finished_utc", attempt.finishedUtc)
      .Add("operator", attempt.start.operatorUser)
      .Add("front_end", attempt.start.frontEnd)
      .Add("program_version", attempt.start.programVersion)
      .Add("package", attempt.package)
      .AddJson("package_size", SizeJson(attempt.packageSize))
      .Add("package_sha256", attempt.packageSha256)
      .AddJson("firmware", JsonArray(firmware))
      .AddJson("steps", JsonArray(steps))
      .Add("result", attempt.result)
      .Add("result_detail", attempt.resultDetail)
      .Text();
}

std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void PrintCsv(const std::vector<history::AttemptRecord>& attempts) {
  std::fputs(
      "id,started,started_utc,finished_utc,dispenser,name,station,type,operator,front_end,"
      "program_version,package,package_size,package_sha256,firmware,result,result_detail\r\n",
      stdout);
  for (const history::AttemptRecord& a : attempts) {
    std::string firmware;
    for (const history::FirmwareRecord& file : a.firmware) {
      if (!firmware.empty()) firmware += ' ';
      firmware +=
          file.name + ":" + (file.size ? std::to_string(*file.size) : "") + ":" + file.sha256;
    }
    const std::vector<std::string> cells = {std::to_string(a.id),
                                            a.start.started.local,
                                            a.start.started.utc,
                                            a.finishedUtc,
                                            a.Dispenser(),
                                            a.start.dispenserName,
                                            a.start.station,
                                            std::to_string(a.start.type),
                                            a.start.operatorUser,
                                            a.start.frontEnd,
                                            a.start.programVersion,
                                            a.package,
                                            a.packageSize ? std::to_string(*a.packageSize) : "",
                                            a.packageSha256,
                                            firmware,
                                            a.result,
                                            a.resultDetail};
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ',';
      line += CsvCell(cells[i]);
    }
    line += "\r\n";
    std::fputs(line.c_str(), stdout);
  }
}

// Columns on a terminal: CJK characters take two cells.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    width += byte >= 0xE0 ? 2 : 1;
  }
  return width;
}

void PrintTable(const std::vector<history::AttemptRecord>& attempts, int language) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back(
      {std::string(Pick(t::kHeadId, language)), std::string(Pick(t::kHeadStarted, language)),
       std::string(Pick(t::kHeadDispenser, language)), std::string(Pick(t::kHeadType, language)),
       std::string(Pick(t::kHeadPackage, language)), std::string(Pick(t::kHeadOperator, language)),
       std::string(Pick(t::kHeadResult, language))});
  for (const history::AttemptRecord& a : attempts) {
    std::string dispenser = a.Dispenser();
    if (!a.start.dispenserName.empty()) dispenser = a.start.dispenserName + " " + dispenser;
    rows.push_back({std::to_string(a.id), a.start.started.local, dispenser,
                    std::to_string(a.start.type), a.package.empty() ? "-" : a.package,
                    a.start.operatorUser,
                    history::texts::ResultLabel(language, a.result, a.resultDetail)});
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += PrintableText(row[i]);
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    std::puts(line.c_str());
  }
}

int Fail(int language, const Text& prefix, const std::string& what, ExitCode code) {
  std::fprintf(stderr, "ulvek-upgrade: %s%s\n", std::string(Pick(prefix, language)).c_str(),
               PrintableText(what).c_str());
  return ToInt(code);
}

int ListHistory(const HistoryArgs& parsed, int language) {
  const history::HistoryReading reading =
      history::ReadHistory(history::kHistoryFileName, parsed.filter);
  if (!reading.error.empty()) {
    return Fail(language, t::kCannotRead, reading.error, ExitCode::kFailure);
  }
  if (parsed.json) {
    for (const auto& attempt : reading.attempts) std::puts(AttemptJson(attempt).c_str());
  } else if (parsed.csv) {
    PrintCsv(reading.attempts);
  } else if (reading.missing) {
    std::printf("%s%s%s\n", std::string(Pick(t::kNoHistory, language)).c_str(),
                history::kHistoryFileName, std::string(Pick(t::kNoHistoryEnd, language)).c_str());
  } else if (reading.attempts.empty()) {
    std::puts(std::string(Pick(t::kNothingMatches, language)).c_str());
  } else {
    PrintTable(reading.attempts, language);
  }
  return ToInt(ExitCode::kSuccess);
}

int WriteReport(const HistoryArgs& parsed, int language) {
  history::HistoryReading reading;
  if (parsed.visit) {
    reading = history::ReadVisit(history::kHistoryFileName, *parsed.reportId);
  } else {
    history::HistoryFilter filter;
    filter.id = parsed.reportId;
    reading = history::ReadHistory(history::kHistoryFileName, filter);
  }
  if (!reading.error.empty()) {
    return Fail(language, t::kCannotRead, reading.error, ExitCode::kFailure);
  }
  if (reading.attempts.empty()) {
    return Fail(language, t::kNoSuchAttempt, std::to_string(*parsed.reportId), ExitCode::kUsage);
  }
  const std::string html = history::ServiceReportHtml(reading.attempts, language, history::Now());
  std::ofstream out(parsed.output, std::ios::binary | std::ios::trunc);
  out << html;
  out.close();
  if (!out) return Fail(language, t::kCannotWriteReport, parsed.output, ExitCode::kFailure);
  std::printf("%s%s\n", std::string(Pick(t::kReportWritten, language)).c_str(),
              PrintableText(parsed.output).c_str());
  return ToInt(ExitCode::kSuccess);
}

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
          attempts of one station file, or else of the same operator).

Both take --language zh|en (default: conn.ini [Language] LanguageType).
)";

}  // namespace

bool IsHistoryCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "history" || args[0] == "report");
}

int RunHistoryCommand(const std::vector<std::string>& args) {
  HistoryArgs parsed;
  if (const std::string error = Parse(args, parsed); !error.empty()) {
    std::fprintf(stderr, "ulvek-upgrade %s: %s\nTry 'ulvek-upgrade %s --help'.\n", args[0].c_str(),
                 PrintableText(error).c_str(), args[0].c_str());
    return ToInt(ExitCode::kUsage);
  }
  if (parsed.help) {
    std::fputs(kHelp, stdout);
    return ToInt(ExitCode::kSuccess);
  }
  const int language = LanguageOf(parsed);
  return args[0] == "report" ? WriteReport(parsed, language) : ListHistory(parsed, language);
}

}  // namespace ulvek::cli
