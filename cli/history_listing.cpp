/*
 * Writes attempt records to a stream as JSON lines, as CSV or as an aligned table. The JSON path
 * finishes and writes one attempt before it starts on the next. The CSV path hands the whole list
 * to the history code and writes the text it gets back. The table path has to gather its rows
 * first, because a column's width depends on its widest cell.
 */
#include "cli/history_listing.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "cli/console_output.h"
#include "cli/json_text.h"
#include "formats/text_encoding.h"
#include "history/history_csv.h"
#include "history/history_texts.h"
#include "platform/console.h"
#include "settings/language.h"

namespace ulvek::cli {
namespace {

namespace t = history::texts;

// A missing size becomes null, so a reader can tell it from a real size of 0. The result is JSON
// already and must go in through AddJson; Add would turn it into a quoted string.
std::string SizeJson(const std::optional<std::uint64_t>& size) {
  return size ? std::to_string(*size) : "null";
}

// Works from the inside out: each firmware file and step becomes a finished object text, JsonArray
// joins these, and AddJson puts the arrays in unquoted. An attempt without files or steps gets
// "[]", so both members are present in every object.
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
    // Both reply texts, acknowledge and comment, are decoded with the step's one commentEncoding.
    steps.push_back(
        JsonObject()
            .Add("step", step.step)
            .Add("outcome", step.outcome)
            .Add("time", step.time.local)
            .Add("time_utc", step.time.utc)
            .Add("command", step.command)
            .Add("activate_at", step.activateAt)
            .Add("acknowledge",
                 ShownReplyText(step.acknowledge, EncodingNamed(step.commentEncoding)))
            .Add("comment", ShownReplyText(step.comment, EncodingNamed(step.commentEncoding)))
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
      .Add("pc_user", attempt.start.computerUser)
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

// Columns on a terminal: CJK characters take two cells.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) belong to a character whose first byte was already counted.
    if ((byte & 0xC0) == 0x80) continue;
    // A first byte from 0xE0 up starts a sequence of three or four bytes and counts as two cells:
    // "é" (C3 A9) gives 1, "中" (E4 B8 AD) gives 2.
    width += byte >= 0xE0 ? 2 : 1;
  }
  return width;
}

// Writes the whole text: a NUL byte from an edited history must not end a line early.
void Write(std::FILE* out, const std::string& text) { platform::WriteText(out, text); }

}  // namespace

void PrintAttemptsJson(std::FILE* out, const std::vector<history::AttemptRecord>& attempts) {
  // JsonQuote escapes line feeds inside fields, so the one added here is the only one per attempt
  // and a reader can split the output by lines.
  for (const auto& attempt : attempts) {
    Write(out, AttemptJson(attempt) + "\n");
  }
}

void PrintAttemptsCsv(std::FILE* out, const std::vector<history::AttemptRecord>& attempts) {
  Write(out, history::AttemptsCsv(attempts));
}

void PrintAttemptsTable(std::FILE* out, const std::vector<history::AttemptRecord>& attempts,
                        Language language) {
  std::vector<std::vector<std::string>> rows;
  // The header is row 0 even when there are no attempts, so rows[0] below exists and sets the
  // number of columns.
  rows.push_back(
      {std::string(Pick(t::kHeadId, language)), std::string(Pick(t::kHeadStarted, language)),
       std::string(Pick(t::kHeadDispenser, language)), std::string(Pick(t::kHeadType, language)),
       std::string(Pick(t::kHeadPackage, language)),
       std::string(Pick(t::kHeadComputerUser, language)),
       std::string(Pick(t::kHeadResult, language))});
  for (const history::AttemptRecord& a : attempts) {
    std::string dispenser = a.start.dispenserName;
    if (!dispenser.empty()) dispenser += ' ';
    dispenser += a.Dispenser();
    // Cells must match the header in number and order: widths has one entry per header cell and is
    // indexed by cell position.
    rows.push_back({std::to_string(a.id), a.start.started.local, dispenser,
                    std::to_string(a.start.type), a.package.empty() ? "-" : a.package,
                    a.start.computerUser.empty() ? "-" : a.start.computerUser,
                    history::texts::ResultLabel(language, a.result, a.resultDetail)});
  }
  // Widths are those of the cells as shown: an escaped control character takes four columns.
  for (auto& row : rows) {
    for (std::string& cell : row) cell = PrintableText(cell);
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
      line += row[i];
      // Pads to the column's width plus a gap of two: with a widest cell of 10, a cell of 7 gets 5
      // spaces. The subtraction cannot go below zero, since widths[i] is the maximum over these
      // same cells. The last column gets no padding, so lines do not end in filler.
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    Write(out, line + "\n");
  }
}

}  // namespace ulvek::cli
