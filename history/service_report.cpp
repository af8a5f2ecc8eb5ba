/*
 * Builds the printable service report as one HTML string, for a single attempt or for several.
 * ServiceReportHtml sets the sequence: head, facts gathered over the attempts, dispenser table,
 * then either the full detail of one attempt or a shared file list and a step table, and last the
 * signature lines. The writers append to the same Page, so the order of calls is the order on
 * paper, and a tag opened by one call has to be closed by a later one. Text from the records must
 * go through Escaped or Row, because Raw writes its argument as markup.
 */
#include "history/service_report.h"

#include <set>
#include <sstream>

#include "formats/text_encoding.h"
#include "history/history_texts.h"
#include "session/session_steps.h"
#include "settings/language.h"

namespace ulvek::history {
namespace {

namespace t {
inline constexpr Text kTitle{"油机软件升级服务报告", "Dispenser Software Upgrade Service Report"};
inline constexpr Text kStation{"加油站", "Station"};
inline constexpr Text kDate{"日期", "Date"};
inline constexpr Text kComputerUser{"电脑用户", "PC user"};
inline constexpr Text kProgram{"升级工具版本", "Upgrade tool version"};
inline constexpr Text kPrinted{"打印时间", "Printed"};
inline constexpr Text kDispensers{"油机", "Dispensers"};
inline constexpr Text kRecord{"记录", "Record"};
inline constexpr Text kName{"名称", "Name"};
inline constexpr Text kAddress{"地址", "Address"};
inline constexpr Text kType{"类型", "Type"};
inline constexpr Text kPackage{"版本包", "Package"};
inline constexpr Text kResult{"结果", "Result"};
inline constexpr Text kStarted{"开始", "Started"};
// Heads the time of the last recorded step, which LastStepTime supplies; it is not an end time of
// the attempt.
inline constexpr Text kFinished{"最后一步", "Last step"};
inline constexpr Text kFrontEnd{"方式", "Run from"};
inline constexpr Text kSize{"大小（字节）", "Size (bytes)"};
inline constexpr Text kFirmware{"固件文件", "Firmware files"};
inline constexpr Text kFile{"文件", "File"};
inline constexpr Text kSent{"已发送", "Sent"};
inline constexpr Text kFiles{"发送的文件", "Files sent"};
inline constexpr Text kRecords{"记录", "Records"};
inline constexpr Text kYes{"是", "yes"};
inline constexpr Text kNo{"否", "no"};
inline constexpr Text kSteps{"步骤", "Steps"};
inline constexpr Text kTime{"时间", "Time"};
inline constexpr Text kStep{"步骤", "Step"};
inline constexpr Text kOutcome{"结果", "Outcome"};
inline constexpr Text kCommand{"命令", "Command"};
inline constexpr Text kActivateAt{"激活时间", "Activate at"};
inline constexpr Text kAnswer{"油机回复", "Dispenser's answer"};
inline constexpr Text kNote{"说明", "Note"};
inline constexpr Text kImmediately{"立即", "immediately"};
inline constexpr Text kNoAttempts{"没有记录", "No records"};
inline constexpr Text kTechnicianSignature{"维修技术员签字", "Service technician's signature"};
inline constexpr Text kManagerSignature{"加油站负责人签字", "Station manager's signature"};
inline constexpr Text kSignDate{"日期", "Date"};
}  // namespace t

// Collects the output and carries the language that Say picks by. The writing methods return the
// page itself, so calls can be chained and land in the order they are written.
class Page {
 public:
  explicit Page(Language language) : language_(language) {}

  std::string Say(const Text& text) const { return std::string(Pick(text, language_)); }
  // Does not check that tags match: the caller closes what it opens, as the table tags around the
  // rows show.
  Page& Raw(const std::string& html) {
    out_ << html;
    return *this;
  }
  // Expects plain text. Text that was escaped before would be escaped twice and show its entities
  // in print.
  Page& Escaped(const std::string& text) {
    out_ << HtmlEscape(text);
    return *this;
  }
  // A row of header cells.
  Page& HeaderRow(std::initializer_list<Text> headings) {
    out_ << "<tr>";
    for (const Text& heading : headings) out_ << "<th>" << HtmlEscape(Say(heading)) << "</th>";
    out_ << "</tr>\n";
    return *this;
  }
  // A row of cells; cells are given as text and escaped here.
  Page& Row(std::initializer_list<std::string> cells, const std::string& rowClass = {}) {
    // The class name goes in as it is, so it has to be a name from this code, such as those of
    // ResultClass. An empty one leaves the attribute out.
    out_ << (rowClass.empty() ? "<tr>" : "<tr class=\"" + rowClass + "\">");
    for (const std::string& cell : cells) out_ << "<td>" << HtmlEscape(cell) << "</td>";
    out_ << "</tr>\n";
    return *this;
  }
  std::string Html() const { return out_.str(); }
  Language language() const { return language_; }

 private:
  Language language_;
  std::ostringstream out_;
};

// A dash means the size is not known; a known size of zero prints as 0.
std::string SizeText(const std::optional<std::uint64_t>& size) {
  return size ? std::to_string(*size) : std::string("-");
}

// The set has already sorted the values and dropped duplicates. Empty ones are skipped, so {"",
// "A", "B"} gives "A, B", and a set with nothing else in it gives a dash.
std::string Joined(const std::set<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    if (value.empty()) continue;
    if (!text.empty()) text += ", ";
    text += value;
  }
  return text.empty() ? "-" : text;
}

std::string DispenserName(const AttemptRecord& attempt) {
  return attempt.start.dispenserName.empty() ? "-" : attempt.start.dispenserName;
}

// When the attempt was last heard of, in local time.
std::string LastStepTime(const AttemptRecord& attempt) {
  // Takes the last element, so it counts on the steps being in the order they happened. An attempt
  // without steps shows a dash.
  return attempt.steps.empty() ? "-" : attempt.steps.back().time.local;
}

// These names are selectors in kStyle. A result that is neither succeeded nor failed, such as
// unfinished or reset pending, counts as open.
std::string ResultClass(const std::string& result) {
  return result == kSucceeded ? "good" : result == kFailed ? "bad" : "open";
}

// Sums up the attempts in one block of facts: each value goes into a set, so a station or user
// shared by several attempts is printed once.
void WriteHead(Page& page, const std::vector<AttemptRecord>& attempts, const Moment& printedAt) {
  std::set<std::string> stations, dates, computerUsers, versions;
  for (const AttemptRecord& attempt : attempts) {
    stations.insert(attempt.start.station);
    // The first 10 characters are the date, so attempts of one day leave one entry. A shorter or
    // empty text is taken whole, since substr from position 0 cannot throw.
    dates.insert(attempt.start.started.local.substr(0, 10));
    computerUsers.insert(attempt.start.computerUser);
    versions.insert(attempt.start.programVersion);
  }
  page.Raw("<h1>").Escaped(page.Say(t::kTitle)).Raw("</h1>\n<table class=\"facts\">\n");
  page.Row({page.Say(t::kStation), Joined(stations)})
      .Row({page.Say(t::kDate), Joined(dates)})
      .Row({page.Say(t::kComputerUser), Joined(computerUsers)})
      .Row({page.Say(t::kProgram), Joined(versions)})
      .Row({page.Say(t::kPrinted), printedAt.local});
  page.Raw("</table>\n");
}

void WriteDispenserTable(Page& page, const std::vector<AttemptRecord>& attempts) {
  page.Raw("<h2>").Escaped(page.Say(t::kDispensers)).Raw("</h2>\n<table class=\"grid\">\n");
  page.HeaderRow({t::kRecord, t::kName, t::kAddress, t::kType, t::kPackage, t::kStarted,
                  t::kFinished, t::kResult});
  for (const AttemptRecord& attempt : attempts) {
    // The result has to stay the last cell: the good and open styles colour only the last cell of
    // a row, while bad colours the whole row.
    page.Row({std::to_string(attempt.id), DispenserName(attempt), attempt.Dispenser(),
              std::to_string(attempt.start.type), attempt.package.empty() ? "-" : attempt.package,
              attempt.start.started.local, LastStepTime(attempt),
              texts::ResultLabel(page.language(), attempt.result, attempt.resultDetail)},
             ResultClass(attempt.result));
  }
  page.Raw("</table>\n");
}

// A reply's comment as every output shows it.
std::string ShownComment(const StepRecord& step) {
  return ShownReplyText(step.comment, EncodingNamed(step.commentEncoding));
}

// Joins the two parts of a reply: "ACK" and "ready" give "ACK - ready", one part alone stands
// without the dash, and none gives an empty text, which WriteStepMatrix takes as a sign to add no
// line. The record's one encoding name applies to both parts.
std::string AnswerText(const StepRecord& step) {
  const std::string acknowledge =
      ShownReplyText(step.acknowledge, EncodingNamed(step.commentEncoding));
  std::string comment = ShownComment(step);
  if (acknowledge.empty()) return comment;
  return comment.empty() ? acknowledge : acknowledge + " - " + comment;
}

// The note of a step, unless it only repeats the dispenser's comment shown beside it (a refusal's
// reason is that comment).
std::string NoteText(const StepRecord& step) {
  // Compares with the comment as it is shown, not as it is stored. A detail that differs from it
  // in any character is still printed.
  return !step.detail.empty() && step.detail == ShownComment(step) ? std::string() : step.detail;
}

// Writes one attempt in full. The section opened here is closed together with the step table at
// the very end, so returning early would leave both open.
void WriteAttempt(Page& page, const AttemptRecord& attempt) {
  page.Raw("<section class=\"attempt\">\n<h2>")
      .Escaped(page.Say(t::kRecord) + " " + std::to_string(attempt.id) + " - " +
               (attempt.start.dispenserName.empty() ? "" : attempt.start.dispenserName + " ") +
               attempt.Dispenser())
      .Raw("</h2>\n<table class=\"facts\">\n");
  // Values that are missing show as a dash, so the rows are the same for each attempt. The hash
  // class lets the long SHA-256 value break anywhere instead of widening the table.
  page.Row({page.Say(t::kPackage), attempt.package.empty() ? "-" : attempt.package})
      .Row({page.Say(t::kSize), SizeText(attempt.packageSize)})
      .Row({"SHA-256", attempt.packageSha256.empty() ? "-" : attempt.packageSha256}, "hash")
      .Row({page.Say(t::kComputerUser),
            attempt.start.computerUser.empty() ? "-" : attempt.start.computerUser})
      .Row({page.Say(t::kFrontEnd), texts::FrontEndLabel(page.language(), attempt.start.frontEnd) +
                                        ", " + attempt.start.programVersion})
      .Row({page.Say(t::kResult),
            texts::ResultLabel(page.language(), attempt.result, attempt.resultDetail)},
           ResultClass(attempt.result));
  page.Raw("</table>\n");
  // Without firmware records the heading is left out along with the table.
  if (!attempt.firmware.empty()) {
    page.Raw("<h3>").Escaped(page.Say(t::kFirmware)).Raw("</h3>\n<table class=\"grid\">\n");
    page.HeaderRow({t::kFile, t::kSize, t::kSent});
    for (const FirmwareRecord& file : attempt.firmware) {
      page.Row({file.name, SizeText(file.size), page.Say(file.stored ? t::kYes : t::kNo)});
      // The hash has a row of its own below the file. Its colspan of 3 has to match the number of
      // headings above.
      page.Raw(R"(<tr class="hash"><td colspan="3">SHA-256 )")
          .Escaped(file.sha256.empty() ? "-" : file.sha256)
          .Raw("</td></tr>\n");
    }
    page.Raw("</table>\n");
  }
  page.Raw("<h3>").Escaped(page.Say(t::kSteps)).Raw("</h3>\n<table class=\"grid\">\n");
  page.HeaderRow({t::kTime, t::kStep, t::kOutcome, t::kCommand, t::kAnswer, t::kNote});
  for (const StepRecord& step : attempt.steps) {
    std::string command = step.command;
    // Only an activation that has a command gets a time added. With command "X" and an empty
    // activateAt the cell reads "X (Activate at: immediately)".
    if (!command.empty() && step.step == "activate") {
      command += " (" + page.Say(t::kActivateAt) + ": " +
                 (step.activateAt.empty() ? page.Say(t::kImmediately) : step.activateAt) + ")";
    }
    // Every recorded step gets a row here, repeats included, while WriteStepMatrix shows only the
    // last record of a step. Any outcome but succeeded marks the whole row as bad.
    page.Row({step.time.local, texts::StepLabel(page.language(), step.step),
              texts::OutcomeLabel(page.language(), step.outcome), command, AnswerText(step),
              NoteText(step)},
             step.outcome == "succeeded" ? "" : "bad");
  }
  page.Raw("</table>\n</section>\n");
}

// A visit: every package and firmware file once, with the records that sent it.
void WriteSharedFiles(Page& page, const std::vector<AttemptRecord>& attempts) {
  // One file in the list. Its records text grows as later attempts turn out to have sent the same
  // file.
  struct Sent {
    std::string name;
    std::string size;
    std::string sha256;
    std::string records;
  };
  std::vector<Sent> files;
  // Treats two files as the same when both name and hash agree; the size is not compared, and the
  // first one seen is shown. If records 4 and 7 sent the same package, the first call adds a row
  // with "4" and the second makes it "4, 7". The same name with another hash gets a row of its
  // own.
  const auto note = [&files](const std::string& name, const std::string& size,
                             const std::string& sha256, std::int64_t id) {
    // An attempt that has no package name adds nothing to the list.
    if (name.empty()) return;
    // A plain search through the vector keeps the files in the order they were first seen.
    for (Sent& file : files) {
      if (file.name == name && file.sha256 == sha256) {
        file.records += ", " + std::to_string(id);
        return;
      }
    }
    files.push_back({name, size, sha256, std::to_string(id)});
  };
  for (const AttemptRecord& attempt : attempts) {
    note(attempt.package, SizeText(attempt.packageSize), attempt.packageSha256, attempt.id);
    for (const FirmwareRecord& file : attempt.firmware) {
      // Firmware that was not stored is left out, as the list is of files sent; the detail of a
      // single attempt does show it, marked "no".
      if (file.stored) note(file.name, SizeText(file.size), file.sha256, attempt.id);
    }
  }
  page.Raw("<h2>").Escaped(page.Say(t::kFiles)).Raw("</h2>\n<table class=\"grid\">\n");
  page.HeaderRow({t::kFile, t::kSize, t::kRecords});
  for (const Sent& file : files) {
    page.Row({file.name, file.size, file.records});
    page.Raw(R"(<tr class="hash"><td colspan="3">SHA-256 )")
        .Escaped(file.sha256.empty() ? "-" : file.sha256)
        .Raw("</td></tr>\n");
  }
  page.Raw("</table>\n");
}

// A visit: one row per attempt, one column per step, each cell the step's time and, when it did
// not succeed, how it ended and what the dispenser said.
void WriteStepMatrix(Page& page, const std::vector<AttemptRecord>& attempts) {
  page.Raw("<h2>")
      .Escaped(page.Say(t::kSteps))
      .Raw("</h2>\n<table class=\"grid steps\">\n<tr><th>")
      .Escaped(page.Say(t::kRecord))
      .Raw("</th>");
  // The head and the rows below walk the same table, which keeps the columns aligned. A recorded
  // step whose name is not in that table has no column.
  for (const StepWords& step : kSessionSteps) {
    page.Raw("<th>").Escaped(page.Say(step.label)).Raw("</th>");
  }
  page.Raw("</tr>\n");
  for (const AttemptRecord& attempt : attempts) {
    page.Raw("<tr><td>").Escaped(std::to_string(attempt.id)).Raw("</td>");
    for (const StepWords& column : kSessionSteps) {
      // Ends up at the last record with this step's name, so a step that failed and then succeeded
      // when repeated shows only the success.
      const StepRecord* last = nullptr;
      for (const StepRecord& step : attempt.steps) {
        if (step.step == column.name) last = &step;
      }
      // The empty cell is needed: without it the later steps of this row would move one column to
      // the left.
      if (last == nullptr) {
        page.Raw("<td></td>");
        continue;
      }
      const bool good = last->outcome == "succeeded";
      // In a text like "YYYY-MM-DD HH:MM:SS", 19 characters long, the 8 characters from position
      // 11 are the time of day. A shorter text is printed whole; without the check, substr would
      // throw for one of fewer than 11 characters.
      page.Raw(good ? "<td>" : "<td class=\"bad\">")
          .Escaped(last->time.local.size() >= 19 ? last->time.local.substr(11, 8)
                                                 : last->time.local);
      if (!good) {
        page.Raw("<br>").Escaped(texts::OutcomeLabel(page.language(), last->outcome));
        if (!AnswerText(*last).empty()) page.Raw("<br>").Escaped(AnswerText(*last));
      }
      page.Raw("</td>");
    }
    page.Raw("</tr>\n");
  }
  page.Raw("</table>\n");
}

// The class names are the ones the writers above put into their tags, among them facts, grid,
// steps, hash and those of ResultClass. Renaming one here without the other drops its styling
// without any error.
constexpr const char* kStyle = R"(<style>
@page { size: A4; margin: 14mm; }
body { font-family: "Noto Sans CJK SC", "Noto Sans", sans-serif; font-size: 9.5pt; color: #111; }
h1 { font-size: 15pt; margin: 0 0 6pt; border-bottom: 2px solid #333; padding-bottom: 4pt; }
h2 { font-size: 11pt; margin: 10pt 0 4pt; }
h3 { font-size: 10pt; margin: 6pt 0 3pt; }
table { border-collapse: collapse; width: 100%; margin-bottom: 4pt; }
table.facts td:first-child { width: 28%; color: #444; }
table.grid th, table.grid td { border: 1px solid #999; padding: 2pt 4pt; text-align: left; vertical-align: top; }
table.grid th { background: #eee; }
tr.hash td { font-family: "DejaVu Sans Mono", monospace; font-size: 8pt; word-break: break-all; }
tr.good td:last-child { color: #0a5d00; font-weight: bold; }
tr.bad td, td.bad { color: #9b0000; }
table.steps td { white-space: nowrap; }
tr.open td:last-child { color: #8a5a00; font-weight: bold; }
section.attempt { page-break-inside: avoid; }
.signatures { display: flex; gap: 24pt; margin-top: 22pt; }
.signatures div { flex: 1; border-top: 1px solid #333; padding-top: 3pt; }
</style>
)";

}  // namespace

// Replaces the characters that have a meaning in HTML. Both kinds of quote are included, so the
// result also fits inside an attribute value. Going byte by byte does not harm UTF-8, because each
// byte of a multibyte character is 0x80 or higher and matches none of the cases.
std::string HtmlEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The rows follow the order of the attempts as they are passed in. An empty list still gives a
// complete page: facts filled with dashes, a line saying there are no records, and the signature
// lines. The print time comes from the caller; no clock is read here.
std::string ServiceReportHtml(const std::vector<AttemptRecord>& attempts, Language language,
                              const Moment& printedAt) {
  Page page(language);
  // The page declares itself as UTF-8, so whatever is added to it has to be in that encoding.
  page.Raw("<!DOCTYPE html>\n<html lang=\"")
      .Raw(language == kEnglish ? "en" : "zh-CN")
      .Raw("\">\n<head>\n<meta charset=\"utf-8\">\n<title>")
      .Escaped(page.Say(t::kTitle))
      .Raw("</title>\n")
      .Raw(kStyle)
      .Raw("</head>\n<body>\n");
  WriteHead(page, attempts, printedAt);
  if (attempts.empty()) {
    page.Raw("<p>").Escaped(page.Say(t::kNoAttempts)).Raw("</p>\n");
  } else {
    WriteDispenserTable(page, attempts);
    // The command and note of each step appear only in this form; the step table for several
    // attempts leaves them out.
    if (attempts.size() == 1) {
      WriteAttempt(page, attempts.front());
    } else {
      // A visit stays on one page: the files once, the steps as one table.
      WriteSharedFiles(page, attempts);
      WriteStepMatrix(page, attempts);
    }
  }
  // Three fields side by side, the last one for the date of signing. They stand outside the
  // branches above, so they are printed for any number of attempts.
  page.Raw("<div class=\"signatures\"><div>")
      .Escaped(page.Say(t::kTechnicianSignature))
      .Raw("</div><div>")
      .Escaped(page.Say(t::kManagerSignature))
      .Raw("</div><div>")
      .Escaped(page.Say(t::kSignDate))
      .Raw("</div></div>\n</body>\n</html>\n");
  return page.Html();
}

}  // namespace ulvek::history
