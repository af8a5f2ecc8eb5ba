#include "history/history_reader.h"

#include <string>
#include <system_error>

#include "history/history_schema.h"
#include "history/history_store.h"
#include "history/sqlite_database.h"

namespace ulvek::history {
namespace {

using namespace std::chrono_literals;

std::optional<std::uint64_t> OptionalSize(const SqliteStatement& row, int column) {
  if (row.IsNull(column)) return std::nullopt;
  return static_cast<std::uint64_t>(row.Integer(column));
}

// Columns of attempts, as every schema version can give them.
std::string AttemptColumns(int version) {
  std::string columns =
      "id, started_local, started_utc, COALESCE(finished_utc, ''), operator, address, port, type, "
      "front_end, program_version, package, package_size, package_sha256, result, result_detail";
  columns += version >= 2 ? ", station, dispenser_name" : ", '', ''";
  return columns;
}

AttemptRecord ReadAttemptRow(const SqliteStatement& row) {
  AttemptRecord attempt;
  attempt.id = row.Integer(0);
  attempt.start.started = {row.Text(1), row.Text(2)};
  attempt.finishedUtc = row.Text(3);
  attempt.start.computerUser = row.Text(4);
  attempt.start.address = row.Text(5);
  attempt.start.port = static_cast<int>(row.Integer(6));
  attempt.start.type = static_cast<int>(row.Integer(7));
  attempt.start.frontEnd = row.Text(8);
  attempt.start.programVersion = row.Text(9);
  attempt.package = row.Text(10);
  attempt.packageSize = OptionalSize(row, 11);
  attempt.packageSha256 = row.Text(12);
  attempt.result = row.Text(13);
  attempt.resultDetail = row.Text(14);
  attempt.start.station = row.Text(15);
  attempt.start.dispenserName = row.Text(16);
  return attempt;
}

bool ReadDetails(SqliteDatabase& db, int version, AttemptRecord& attempt) {
  SqliteStatement files(
      db,
      "SELECT name, size, sha256, stored, time_utc FROM firmware WHERE attempt_id = ? ORDER BY id");
  files.Bind(1, attempt.id);
  while (files.Step()) {
    attempt.firmware.push_back({files.Text(0), OptionalSize(files, 1), files.Text(2),
                                files.Integer(3) != 0, files.Text(4)});
  }
  if (!files.Done()) return false;
  SqliteStatement steps(db, std::string(R"(
    SELECT step, outcome, detail, time_local, time_utc, command, activate_at, acknowledge, comment,
    )") + (version >= 3 ? "comment_encoding" : "''") +
                                " FROM steps WHERE attempt_id = ? ORDER BY id");
  steps.Bind(1, attempt.id);
  while (steps.Step()) {
    StepRecord step;
    step.step = steps.Text(0);
    step.outcome = steps.Text(1);
    step.detail = steps.Text(2);
    step.time = {steps.Text(3), steps.Text(4)};
    step.command = steps.Text(5);
    step.activateAt = steps.Text(6);
    step.acknowledge = steps.Text(7);
    step.comment = steps.Text(8);
    step.commentEncoding = steps.Text(9);
    attempt.steps.push_back(std::move(step));
  }
  return steps.Done();
}

// Whether writes wait in the write-ahead journal beside the file, not yet in the file itself.
bool HoldsJournalledWrites(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path journal = path;
  journal += "-wal";
  const std::uintmax_t size = std::filesystem::file_size(journal, error);
  return !error && size > 0;
}

// Opens the history for reading; false with `reading` saying why.
bool OpenForReading(const std::filesystem::path& path, SqliteDatabase& db, int& version,
                    HistoryReading& reading) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    reading.missing = true;
    return false;
  }
  std::optional<std::int64_t> found;
  if (db.Open(path, SqliteDatabase::Mode::kReadOnly, 3s)) {
    found = db.QueryInteger("PRAGMA user_version");
  }
  if (!found && TroubleOf(db.errorCode()) == Trouble::kReadOnly && !HoldsJournalledWrites(path)) {
    // A folder nobody may write to (a write-protected stick, a read-only share): SQLite cannot
    // make the index its write-ahead journal keeps beside the file, yet nothing can change the
    // file there either, so it is read as it is.
    if (db.Open(path, SqliteDatabase::Mode::kImmutable, 3s)) {
      found = db.QueryInteger("PRAGMA user_version");
    }
  }
  if (!found) {
    reading.error = db.error();
    return false;
  }
  version = static_cast<int>(*found);
  if (version == 0) {  // created, never written
    return false;
  }
  return true;
}

// Runs a query of attempts (its columns from AttemptColumns) and fills `reading`.
void Collect(SqliteDatabase& db, int version, SqliteStatement& query, HistoryReading& reading) {
  while (query.Step()) reading.attempts.push_back(ReadAttemptRow(query));
  if (!query.Done()) {
    reading.error = db.error();
    reading.attempts.clear();
    return;
  }
  for (AttemptRecord& attempt : reading.attempts) {
    if (!ReadDetails(db, version, attempt)) {
      reading.error = db.error();
      reading.attempts.clear();
      return;
    }
  }
}

}  // namespace

HistoryReading ReadHistory(const std::filesystem::path& path, const HistoryFilter& filter) {
  HistoryReading reading;
  SqliteDatabase db;
  int version = 0;
  if (!OpenForReading(path, db, version, reading)) return reading;
  SqliteStatement query(db, "SELECT " + AttemptColumns(version) + R"( FROM attempts
    WHERE (?1 = '' OR address = ?1) AND (?2 < 0 OR port = ?2)
      AND (?3 = '' OR substr(started_local, 1, 10) >= ?3)
      AND (?4 = '' OR substr(started_local, 1, 10) <= ?4)
      AND (?5 = '' OR result = ?5) AND (?6 < 0 OR id = ?6)
    ORDER BY id)");
  query.Bind(1, filter.address)
      .Bind(2, std::int64_t{filter.port.value_or(-1)})
      .Bind(3, filter.since)
      .Bind(4, filter.until)
      .Bind(5, filter.result)
      .Bind(6, filter.id.value_or(-1));
  if (!query.ok()) {
    reading.error = db.error();
    return reading;
  }
  Collect(db, version, query, reading);
  return reading;
}

HistoryReading ReadVisit(const std::filesystem::path& path, std::int64_t id) {
  HistoryReading reading;
  SqliteDatabase db;
  int version = 0;
  if (!OpenForReading(path, db, version, reading)) return reading;
  // An edited history may hold NULL where the program writes text; it reads as empty text, and
  // groups as empty text too, so that every attempt the list shows belongs to its own visit.
  const std::string visitStation = version >= 2 ? "COALESCE(v.station, '')" : "''";
  const std::string station = version >= 2 ? "COALESCE(a.station, '')" : "''";
  SqliteStatement query(
      db, "SELECT " + AttemptColumns(version) + " FROM attempts a" +
              " WHERE EXISTS (SELECT 1 FROM attempts v WHERE v.id = ?1" +
              " AND substr(COALESCE(v.started_local, ''), 1, 10) =" +
              " substr(COALESCE(a.started_local, ''), 1, 10) AND " + visitStation + " = " +
              station + " AND (" + visitStation +
              " <> '' OR COALESCE(v.operator, '') = COALESCE(a.operator, ''))) ORDER BY id");
  query.Bind(1, id);
  if (!query.ok()) {
    reading.error = db.error();
    return reading;
  }
  Collect(db, version, query, reading);
  return reading;
}

}  // namespace ulvek::history
