// The service history read back: attempts written through the history store, or rows put into
// the database with SQL as an editor or a damaged program could leave them, read by the history's
// own reader and printed in every form the program prints them in.
//  - What the store wrote reads back field for field, also through the filters and as a visit.
//    The only write the store refuses is a result the history does not know, and it says so once.
//  - Whatever rows an edited database holds are either read or refused with a reason, and the
//    visit of an attempt the list shows holds it.
//  - JSON lines read strictly and give back every text that is UTF-8; the CSV reads strictly and
//    gives back every cell, a cell a spreadsheet would run as a formula (=, +, -, @, tab or CR
//    first) with an apostrophe before it and never without; the table sends no control character to
//    the terminal and its result column lines up; the report holds no markup but its own.
//  - Reading leaves the database file as it was.
//
// Input: fields separated by NUL bytes. A first field that starts with "e" asks for an edited
// database (see WriteWithSql); any other first field lets the store write. Then come records, each
// a field whose first byte names its kind, followed by the record's fields. A text field that
// starts with byte 01 holds its bytes as hex digits, so that texts can hold NUL bytes too.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/console_output.h"
#include "cli/history_listing.h"
#include "formats/text_encoding.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/json_checks.h"
#include "fuzz/markup_checks.h"
#include "history/history_reader.h"
#include "history/history_records.h"
#include "history/history_schema.h"
#include "history/history_store.h"
#include "history/history_texts.h"
#include "history/service_report.h"
#include "settings/language.h"

namespace {

namespace fs = std::filesystem;
using ulvek::fuzz::JsonValue;
using ulvek::history::AttemptRecord;

// Records beyond these are not read: enough for visits and filters, small enough to stay fast.
constexpr int kMostRecords = 48;

// One scratch database per process, on a RAM disk where there is one; removed at exit.
class Scratch {
 public:
  Scratch() {
    std::error_code error;
    const fs::path folder =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = folder / ("ulvek-history-fuzz-" + std::to_string(getpid()) + ".db");
  }
  ~Scratch() { Remove(); }

  const fs::path& path() const { return path_; }
  void Remove() const {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::error_code ignored;
      fs::remove(path_.string() + suffix, ignored);
    }
  }

 private:
  fs::path path_;
};

const Scratch& TheScratch() {
  static const Scratch scratch;
  return scratch;
}

const fs::path& DatabasePath() { return TheScratch().path(); }

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fields of the input, one after another; empty ones once the input is used up.
class Fields {
 public:
  explicit Fields(std::string_view input) : rest_(input) {}

  bool more() const { return !done_; }
  std::string_view Next() {
    if (done_) return {};
    const size_t nul = rest_.find('\0');
    std::string_view field = rest_.substr(0, nul);
    if (nul == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(nul + 1);
    }
    return field;
  }
  std::string Text() {
    const std::string_view field = Next();
    if (!field.starts_with('\x01')) return std::string(field);
    return Hex(field.substr(1));
  }
  int Int() {
    const std::string_view field = Next();
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
  }
  std::optional<std::uint64_t> Size() {
    const std::string_view field = Next();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
  }

  // Bytes from pairs of hex digits; a pair that is not one is skipped.
  static std::string Hex(std::string_view digits) {
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
      unsigned value = 0;
      const auto [end, error] =
          std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
      if (error == std::errc() && end == digits.data() + i + 2) bytes += static_cast<char>(value);
    }
    return bytes;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

bool IsKnownResult(const std::string& result) {
  return result == ulvek::history::kUnfinished || result == ulvek::history::kSucceeded ||
         result == ulvek::history::kFailed;
}

// Writes through the store: 'a' an attempt (started local and UTC, PC user, address, port, type,
// front end, program version, station, dispenser name), then for the latest attempt 'p' its
// package (name, size, SHA-256), 'f' a firmware file (name, size, SHA-256, sent, UTC time), 's' a
// step (step, outcome, detail, local and UTC time, command, activation time, acknowledge,
// comment), 'r' its result (result, detail). Returns the attempts as they must read back.
std::vector<AttemptRecord> WriteThroughStore(Fields& fields) {
  std::vector<std::string> troubles;
  ulvek::history::HistoryStore store(
      DatabasePath(),
      [&troubles](const ulvek::history::HistoryNotice& notice) { troubles.push_back(notice.why); });
  std::vector<AttemptRecord> written;
  for (int records = 0; fields.more() && records < kMostRecords; ++records) {
    const std::string_view kind = fields.Next();
    const char what = kind.empty() ? '\0' : kind[0];
    if (what == 'a') {
      AttemptRecord attempt;
      ulvek::history::AttemptStart& start = attempt.start;
      start.started.local = fields.Text();
      start.started.utc = fields.Text();
      start.computerUser = fields.Text();
      start.address = fields.Text();
      start.port = fields.Int();
      start.type = fields.Int();
      start.frontEnd = fields.Text();
      start.programVersion = fields.Text();
      start.station = fields.Text();
      start.dispenserName = fields.Text();
      const auto id = store.BeginAttempt(start);
      FUZZ_REQUIRE(id.has_value(), troubles.empty() ? "no id" : troubles.front());
      attempt.id = *id;
      written.push_back(std::move(attempt));
    } else if (written.empty()) {
      continue;  // the other records belong to an attempt
    } else if (what == 'p') {
      AttemptRecord& attempt = written.back();
      attempt.package = fields.Text();
      attempt.packageSize = fields.Size();
      attempt.packageSha256 = fields.Text();
      store.SetPackage(attempt.id, attempt.package, attempt.packageSize, attempt.packageSha256);
    } else if (what == 'f') {
      ulvek::history::FirmwareRecord file;
      file.name = fields.Text();
      file.size = fields.Size();
      file.sha256 = fields.Text();
      const std::string_view sent = fields.Next();
      file.stored = !sent.empty() && sent[0] != '0';
      file.timeUtc = fields.Text();
      store.AddFirmware(written.back().id, file);
      written.back().firmware.push_back(std::move(file));
    } else if (what == 's') {
      ulvek::history::StepRecord step;
      step.step = fields.Text();
      step.outcome = fields.Text();
      step.detail = fields.Text();
      step.time.local = fields.Text();
      step.time.utc = fields.Text();
      step.command = fields.Text();
      step.activateAt = fields.Text();
      step.acknowledge = fields.Text();
      step.comment = fields.Text();
      store.AddStep(written.back().id, step);
      written.back().steps.push_back(std::move(step));
    } else if (what == 'r') {
      const std::string result = fields.Text();
      const std::string detail = fields.Text();
      store.SetResult(written.back().id, result, detail);
      if (!IsKnownResult(result)) {
        // Refused, said once, and nothing more is written.
        FUZZ_REQUIRE(troubles.size() == 1, result);
        store.AddStep(written.back().id, {});
        FUZZ_REQUIRE(!store.Writable() && troubles.size() == 1, result);
        return written;
      }
      written.back().result = result;
      written.back().resultDetail = detail;
      // The end time is the store's own; only whether there is one is known here.
      written.back().finishedUtc = result == ulvek::history::kUnfinished ? "" : "set";
    }
    FUZZ_REQUIRE(troubles.empty(), troubles.front());
  }
  return written;
}

// A value for SQL from a field: its first byte says the type ('n' null, 'i' integer, 'r' real,
// 'b' blob, 't' text, 'h' text and 'x' blob in hex digits); without one the field is the text.
void BindValue(sqlite3_stmt* statement, int index, std::string_view field) {
  const char type = field.empty() ? 'n' : field[0];
  const std::string_view rest = field.substr(field.empty() ? 0 : 1);
  const auto text = [&](const std::string& value) {
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  };
  const auto blob = [&](const std::string& value) {
    sqlite3_bind_blob(statement, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  };
  switch (type) {
    case 'n':
      sqlite3_bind_null(statement, index);
      break;
    case 'i': {
      std::int64_t value = 0;
      std::from_chars(rest.data(), rest.data() + rest.size(), value);
      sqlite3_bind_int64(statement, index, value);
      break;
    }
    case 'r':
      sqlite3_bind_double(statement, index, std::strtod(std::string(rest).c_str(), nullptr));
      break;
    case 'b':
      blob(std::string(rest));
      break;
    case 't':
      text(std::string(rest));
      break;
    case 'h':
      text(Fields::Hex(rest));
      break;
    case 'x':
      blob(Fields::Hex(rest));
      break;
    default:
      text(std::string(field));
  }
}

// Builds the database with SQL. The first field's second byte picks the tables: 's' those the
// store makes (with their types and constraints), 'o' untyped tables with the first version's
// columns, anything else untyped tables with every column of the version the file claims: the
// digits after it (2 when there are none). Records: 'a', 'f' and 's' insert a row into
// attempts, firmware and steps, one field per column, in the tables' order (ids included).
void WriteWithSql(std::string_view how, Fields& fields) {
  const char tables = how.size() > 1 ? how[1] : 'l';
  if (tables == 's') {
    ulvek::history::HistoryStore store(DatabasePath(), nullptr);
    FUZZ_REQUIRE(store.Writable(), how);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(DatabasePath().c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  const bool firstVersion = tables == 'o';
  int version = ulvek::history::kSchemaVersion;
  if (tables != 's') {
    version = 2;
    if (how.size() > 2) std::from_chars(how.data() + 2, how.data() + how.size(), version);
    const std::string sql =
        std::string(
            "CREATE TABLE attempts (id INTEGER PRIMARY KEY, started_local, started_utc,"
            " finished_utc, operator, address, port, type, front_end, program_version,"
            " package, package_size, package_sha256, result, result_detail") +
        (firstVersion ? "" : ", station, dispenser_name") +
        ");"
        "CREATE TABLE firmware (id INTEGER PRIMARY KEY, attempt_id, name, size, sha256, stored,"
        " time_utc);"
        "CREATE TABLE steps (id INTEGER PRIMARY KEY, attempt_id, step, outcome, detail,"
        " time_local, time_utc, command, activate_at, acknowledge, comment" +
        (version >= 3 ? ", comment_encoding" : "") +
        ");"
        "PRAGMA user_version = " +
        std::to_string(version) + ";";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  for (int records = 0; fields.more() && records < kMostRecords; ++records) {
    const std::string_view kind = fields.Next();
    const char what = kind.empty() ? '\0' : kind[0];
    const char* table = what == 'a' ? "attempts" : what == 'f' ? "firmware" : "steps";
    const int columns = what == 'a'   ? (firstVersion ? 15 : 17)
                        : what == 'f' ? 7
                                      : (version >= 3 ? 12 : 11);
    if (what != 'a' && what != 'f' && what != 's') continue;
    std::string sql = std::string("INSERT INTO ") + table + " VALUES (?";
    for (int i = 1; i < columns; ++i) sql += ", ?";
    sql += ")";
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
    for (int i = 1; i <= columns; ++i) BindValue(insert, i, fields.Next());
    sqlite3_step(insert);  // rows the tables refuse are simply not there
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

// The first field that differs between what was written and what was read; empty when none.
std::string Difference(const AttemptRecord& read, const AttemptRecord& written) {
  const auto& a = read.start;
  const auto& b = written.start;
  if (read.id != written.id) return "id";
  if (a.started.local != b.started.local || a.started.utc != b.started.utc) return "started";
  if (a.computerUser != b.computerUser || a.address != b.address || a.port != b.port ||
      a.type != b.type || a.frontEnd != b.frontEnd || a.programVersion != b.programVersion ||
      a.station != b.station || a.dispenserName != b.dispenserName) {
    return "start " + a.computerUser + "|" + a.address + "|" + a.station;
  }
  if (read.finishedUtc.empty() != written.finishedUtc.empty())
    return "finished " + read.finishedUtc;
  if (read.package != written.package || read.packageSize != written.packageSize ||
      read.packageSha256 != written.packageSha256) {
    return "package " + read.package;
  }
  if (read.result != written.result || read.resultDetail != written.resultDetail) {
    return "result " + read.result;
  }
  if (read.firmware.size() != written.firmware.size()) return "firmware count";
  for (size_t i = 0; i < read.firmware.size(); ++i) {
    const auto& x = read.firmware[i];
    const auto& y = written.firmware[i];
    if (x.name != y.name || x.size != y.size || x.sha256 != y.sha256 || x.stored != y.stored ||
        x.timeUtc != y.timeUtc) {
      return "firmware " + x.name;
    }
  }
  if (read.steps.size() != written.steps.size()) return "step count";
  for (size_t i = 0; i < read.steps.size(); ++i) {
    const auto& x = read.steps[i];
    const auto& y = written.steps[i];
    if (x.step != y.step || x.outcome != y.outcome || x.detail != y.detail ||
        x.time.local != y.time.local || x.time.utc != y.time.utc || x.command != y.command ||
        x.activateAt != y.activateAt || x.acknowledge != y.acknowledge || x.comment != y.comment) {
      return "step " + x.step;
    }
  }
  return {};
}

void RequireSame(const std::vector<AttemptRecord>& read, const std::vector<AttemptRecord>& written,
                 std::string_view what) {
  FUZZ_REQUIRE(read.size() == written.size(), what);
  for (size_t i = 0; i < read.size(); ++i) {
    const std::string difference = Difference(read[i], written[i]);
    FUZZ_REQUIRE(difference.empty(), std::string(what) + ": " + difference);
  }
}

template <typename Keep>
std::vector<AttemptRecord> Those(const std::vector<AttemptRecord>& attempts, Keep keep) {
  std::vector<AttemptRecord> kept;
  for (const AttemptRecord& attempt : attempts) {
    if (keep(attempt)) kept.push_back(attempt);
  }
  return kept;
}

// The first ten characters of UTF-8 text, as SQLite's substr() counts them.
std::string Day(const std::string& local) {
  size_t at = 0;
  for (int characters = 0; characters < 10 && at < local.size(); ++characters) {
    at += ulvek::fuzz::Utf8Length(local, at);
  }
  return local.substr(0, at);
}

// What the store wrote, read back whole, through the filters, and as visits.
void CheckReadBack(const std::vector<AttemptRecord>& written) {
  const fs::path& path = DatabasePath();
  const ulvek::history::HistoryReading all = ulvek::history::ReadHistory(path, {});
  FUZZ_REQUIRE(all.error.empty(), all.error);
  RequireSame(all.attempts, written, "all");

  bool visitsComparable = true;  // the SQL's days and texts are the bytes' own
  for (const AttemptRecord& a : written) {
    for (const std::string* text :
         {&a.start.started.local, &a.start.station, &a.start.computerUser}) {
      if (!ulvek::fuzz::IsUtf8(*text) || text->find('\0') != std::string::npos) {
        visitsComparable = false;
      }
    }
  }
  // Each query opens the database anew, so only the first and the last attempt are asked for.
  for (size_t i = 0; i < written.size(); i += std::max<size_t>(written.size() - 1, 1)) {
    const AttemptRecord& one = written[i];
    ulvek::history::HistoryFilter filter;
    filter.id = one.id;
    RequireSame(ulvek::history::ReadHistory(path, filter).attempts, {one}, "by id");

    // Empty fields do not filter.
    filter = {};
    filter.address = one.start.address;
    filter.port = one.start.port;
    filter.result = one.result;
    RequireSame(
        ulvek::history::ReadHistory(path, filter).attempts,
        Those(written,
              [&](const AttemptRecord& a) {
                return (one.start.address.empty() || a.start.address == one.start.address) &&
                       (one.start.port < 0 || a.start.port == one.start.port) &&
                       a.result == one.result;
              }),
        "by dispenser and result");

    const ulvek::history::HistoryReading visit = ulvek::history::ReadVisit(path, one.id);
    FUZZ_REQUIRE(visit.error.empty(), visit.error);
    if (visitsComparable) {
      // The same local day and station; without a station, the same day and PC user.
      RequireSame(visit.attempts,
                  Those(written,
                        [&](const AttemptRecord& a) {
                          return Day(a.start.started.local) == Day(one.start.started.local) &&
                                 a.start.station == one.start.station &&
                                 (!one.start.station.empty() ||
                                  a.start.computerUser == one.start.computerUser);
                        }),
                  "visit");
    }
  }
}

void RequireText(const JsonValue* member, const std::string& text, const std::string& line) {
  FUZZ_REQUIRE(member != nullptr && member->kind == JsonValue::Kind::kString, line);
  if (ulvek::fuzz::IsUtf8(text)) FUZZ_REQUIRE(member->text == text, line);
}

void RequireSize(const JsonValue* member, const std::optional<std::uint64_t>& size,
                 const std::string& line) {
  FUZZ_REQUIRE(member != nullptr, line);
  FUZZ_REQUIRE(
      size ? member->kind == JsonValue::Kind::kNumber && member->text == std::to_string(*size)
           : member->kind == JsonValue::Kind::kNull,
      line);
}

void CheckJson(const std::vector<AttemptRecord>& attempts) {
  const std::string printed =
      ulvek::fuzz::Printed([&](std::FILE* out) { ulvek::cli::PrintAttemptsJson(out, attempts); });
  FUZZ_REQUIRE(ulvek::fuzz::IsUtf8(printed), printed);
  size_t at = 0;
  for (const AttemptRecord& attempt : attempts) {
    const size_t end = printed.find('\n', at);
    FUZZ_REQUIRE(end != std::string::npos, printed);
    const std::string line = printed.substr(at, end - at);
    at = end + 1;
    const auto object = ulvek::fuzz::ReadJson(line);
    FUZZ_REQUIRE(object && object->kind == JsonValue::Kind::kObject, line);
    const JsonValue* id = object->Member("id");
    FUZZ_REQUIRE(id != nullptr && id->text == std::to_string(attempt.id), line);
    RequireText(object->Member("dispenser"), attempt.Dispenser(), line);
    RequireText(object->Member("name"), attempt.start.dispenserName, line);
    RequireText(object->Member("station"), attempt.start.station, line);
    RequireText(object->Member("started"), attempt.start.started.local, line);
    RequireText(object->Member("pc_user"), attempt.start.computerUser, line);
    RequireText(object->Member("package"), attempt.package, line);
    RequireSize(object->Member("package_size"), attempt.packageSize, line);
    RequireText(object->Member("result"), attempt.result, line);
    RequireText(object->Member("result_detail"), attempt.resultDetail, line);
    const JsonValue* firmware = object->Member("firmware");
    FUZZ_REQUIRE(firmware != nullptr && firmware->items.size() == attempt.firmware.size(), line);
    for (size_t i = 0; i < attempt.firmware.size(); ++i) {
      RequireText(firmware->items[i].Member("name"), attempt.firmware[i].name, line);
      RequireSize(firmware->items[i].Member("size"), attempt.firmware[i].size, line);
    }
    const JsonValue* steps = object->Member("steps");
    FUZZ_REQUIRE(steps != nullptr && steps->items.size() == attempt.steps.size(), line);
    for (size_t i = 0; i < attempt.steps.size(); ++i) {
      RequireText(steps->items[i].Member("step"), attempt.steps[i].step, line);
      // A comment is shown as every output shows it: its bytes read in the encoding it came in.
      RequireText(steps->items[i].Member("comment"),
                  ulvek::ShownReplyText(attempt.steps[i].comment,
                                        ulvek::EncodingNamed(attempt.steps[i].commentEncoding)),
                  line);
      RequireText(steps->items[i].Member("detail"), attempt.steps[i].detail, line);
    }
  }
  FUZZ_REQUIRE(at == printed.size(), printed);
}

// A CSV cell as the export writes a text: an apostrophe first where a spreadsheet would take the
// text for a formula.
std::string AsCsvCell(const std::string& text) {
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  return formula ? "'" + text : text;
}

void CheckCsv(const std::vector<AttemptRecord>& attempts) {
  const std::string printed =
      ulvek::fuzz::Printed([&](std::FILE* out) { ulvek::cli::PrintAttemptsCsv(out, attempts); });
  const auto records = ulvek::fuzz::ReadCsv(printed);
  FUZZ_REQUIRE(records.has_value(), printed);
  FUZZ_REQUIRE(records->size() == attempts.size() + 1, printed);
  const std::vector<std::string>& header = records->front();
  for (size_t i = 0; i < attempts.size(); ++i) {
    const AttemptRecord& a = attempts[i];
    const std::vector<std::string>& cells = (*records)[i + 1];
    FUZZ_REQUIRE(cells.size() == header.size(), printed);
    for (size_t column = 0; column < header.size(); ++column) {
      const std::string& name = header[column];
      const std::string* expected = name == "started"          ? &a.start.started.local
                                    : name == "pc_user"        ? &a.start.computerUser
                                    : name == "name"           ? &a.start.dispenserName
                                    : name == "station"        ? &a.start.station
                                    : name == "package"        ? &a.package
                                    : name == "package_sha256" ? &a.packageSha256
                                    : name == "result"         ? &a.result
                                    : name == "result_detail"  ? &a.resultDetail
                                                               : nullptr;
      if (expected != nullptr) {
        FUZZ_REQUIRE(cells[column] == AsCsvCell(*expected), name + ": " + printed);
      }
      if (name == "dispenser") FUZZ_REQUIRE(cells[column] == AsCsvCell(a.Dispenser()), printed);
      if (name == "id") FUZZ_REQUIRE(cells[column] == std::to_string(a.id), printed);
    }
  }
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

void CheckTable(const std::vector<AttemptRecord>& attempts) {
  for (const ulvek::Language language : {ulvek::kChinese, ulvek::kEnglish}) {
    const std::string printed = ulvek::fuzz::Printed(
        [&](std::FILE* out) { ulvek::cli::PrintAttemptsTable(out, attempts, language); });
    FUZZ_REQUIRE(ulvek::fuzz::FirstTerminalControl(printed, true) == std::string::npos, printed);
    std::vector<std::string> lines;
    for (size_t at = 0; at < printed.size();) {
      const size_t end = printed.find('\n', at);
      FUZZ_REQUIRE(end != std::string::npos, printed);
      lines.push_back(printed.substr(at, end - at));
      at = end + 1;
    }
    FUZZ_REQUIRE(lines.size() == attempts.size() + 1, printed);
    if (language != ulvek::kEnglish) continue;
    // In ASCII every byte takes one column, so the last column starts at one offset throughout.
    bool ascii = true;
    for (const AttemptRecord& a : attempts) {
      for (const std::string* text :
           {&a.start.started.local, &a.start.dispenserName, &a.start.address, &a.package,
            &a.start.computerUser, &a.result, &a.resultDetail}) {
        ascii = ascii && IsAscii(*text);
      }
    }
    if (!ascii) continue;
    size_t resultColumn = lines[0].size() - std::string("Result").size();
    for (size_t i = 0; i < attempts.size(); ++i) {
      const std::string label = ulvek::cli::PrintableText(ulvek::history::texts::ResultLabel(
          language, attempts[i].result, attempts[i].resultDetail));
      const std::string& line = lines[i + 1];
      FUZZ_REQUIRE(line.size() >= label.size() && line.substr(line.size() - label.size()) == label,
                   line);
      FUZZ_REQUIRE(line.size() - label.size() == resultColumn, printed);
    }
  }
}

void CheckReport(const std::vector<AttemptRecord>& attempts) {
  const ulvek::history::Moment printedAt{"2026-12-15 09:10:00 +01:00", "2026-12-15T08:10:00Z"};
  for (const ulvek::Language language : {ulvek::kChinese, ulvek::kEnglish}) {
    const std::string visit = ulvek::history::ServiceReportHtml(attempts, language, printedAt);
    FUZZ_REQUIRE(ulvek::fuzz::StrayMarkup(visit).empty(), ulvek::fuzz::StrayMarkup(visit));
    if (attempts.empty()) continue;
    const AttemptRecord& first = attempts.front();
    const std::string one = ulvek::history::ServiceReportHtml({first}, language, printedAt);
    FUZZ_REQUIRE(ulvek::fuzz::StrayMarkup(one).empty(), ulvek::fuzz::StrayMarkup(one));
    // The history's texts are on the page, escaped.
    for (const std::string* text : {&first.start.computerUser, &first.package}) {
      FUZZ_REQUIRE(one.find(ulvek::history::HtmlEscape(*text)) != std::string::npos, *text);
    }
    for (const ulvek::history::StepRecord& step : first.steps) {
      FUZZ_REQUIRE(one.find(ulvek::history::HtmlEscape(step.detail)) != std::string::npos,
                   step.detail);
    }
  }
}

void CheckPrinted(const std::vector<AttemptRecord>& attempts) {
  CheckJson(attempts);
  CheckCsv(attempts);
  CheckTable(attempts);
  CheckReport(attempts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheScratch().Remove();
  Fields fields(ulvek::fuzz::AsText(data, size));
  const std::string_view how = fields.Next();
  const bool edited = how.starts_with('e');
  std::vector<AttemptRecord> written;
  if (edited) {
    WriteWithSql(how, fields);
  } else {
    written = WriteThroughStore(fields);
  }

  const std::string before = FileBytes(DatabasePath());
  if (!edited) CheckReadBack(written);
  const ulvek::history::HistoryReading reading = ulvek::history::ReadHistory(DatabasePath(), {});
  // Rows the reader cannot take are refused with a reason, never half read.
  FUZZ_REQUIRE(reading.error.empty() || reading.attempts.empty(), reading.error);
  if (!reading.attempts.empty()) {
    // The visit of an attempt the list shows holds that attempt, so its report can be printed.
    const std::int64_t id = reading.attempts.front().id;
    const ulvek::history::HistoryReading visit = ulvek::history::ReadVisit(DatabasePath(), id);
    FUZZ_REQUIRE(visit.error.empty(), visit.error);
    FUZZ_REQUIRE(std::any_of(visit.attempts.begin(), visit.attempts.end(),
                             [id](const AttemptRecord& a) { return a.id == id; }),
                 std::to_string(id));
  }
  CheckPrinted(reading.attempts);
  FUZZ_REQUIRE(FileBytes(DatabasePath()) == before, "reading changed the database");
  return 0;
}
