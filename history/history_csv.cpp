#include "history/history_csv.h"

#include <string_view>

namespace ulvek::history {
namespace {

// A cell that a spreadsheet would take for a formula (=, +, -, @ first, or a tab or CR that it
// drops before one) starts with an apostrophe instead, as spreadsheet-safe exporters write it: the
// sheet shows the text and runs nothing. Every text of a history comes from outside.
std::string NeutralisedCell(const std::string& text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    return "'" + text;
  }
  return text;
}

std::string CsvCell(const std::string& cell) {
  std::string text = NeutralisedCell(cell);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FirmwareCell(const AttemptRecord& attempt) {
  std::string firmware;
  for (const FirmwareRecord& file : attempt.firmware) {
    if (!firmware.empty()) firmware += ' ';
    firmware += file.name + ":" + (file.size ? std::to_string(*file.size) : "") + ":" + file.sha256;
  }
  return firmware;
}

}  // namespace

std::string AttemptsCsv(const std::vector<AttemptRecord>& attempts) {
  std::string csv =
      "id,started,started_utc,finished_utc,dispenser,name,station,type,pc_user,front_end,"
      "program_version,package,package_size,package_sha256,firmware,result,result_detail\r\n";
  for (const AttemptRecord& a : attempts) {
    const std::vector<std::string> cells = {std::to_string(a.id),
                                            a.start.started.local,
                                            a.start.started.utc,
                                            a.finishedUtc,
                                            a.Dispenser(),
                                            a.start.dispenserName,
                                            a.start.station,
                                            std::to_string(a.start.type),
                                            a.start.computerUser,
                                            a.start.frontEnd,
                                            a.start.programVersion,
                                            a.package,
                                            a.packageSize ? std::to_string(*a.packageSize) : "",
                                            a.packageSha256,
                                            FirmwareCell(a),
                                            a.result,
                                            a.resultDetail};
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) csv += ',';
      csv += CsvCell(cells[i]);
    }
    csv += "\r\n";
  }
  return csv;
}

}  // namespace ulvek::history
