#include "history/history_store.h"

#include <sqlite3.h>

#include <utility>

#include "history/history_schema.h"

namespace ulvek::history {
namespace {

using namespace std::chrono_literals;

// How long a write waits for another program (or another run) that holds the database. Long
// enough for the short writes of other runs; short enough that a database held for good delays
// the upgrade only once, by this much.
constexpr std::chrono::milliseconds kBusyTimeout = 3s;

}  // namespace

Trouble TroubleOf(int sqliteCode) {
  switch (sqliteCode) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Trouble::kLocked;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Trouble::kReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return Trouble::kDamaged;
    default:
      return Trouble::kOther;
  }
}

HistoryStore::HistoryStore(std::filesystem::path path, TroubleReport onTrouble)
    : path_(std::move(path)), onTrouble_(std::move(onTrouble)) {}

bool HistoryStore::Writable() {
  std::lock_guard lock(mutex_);
  return Ready();
}

bool HistoryStore::Ready() {
  if (failed_) return false;
  if (opened_) return true;
  if (!db_.Open(path_, SqliteDatabase::Mode::kReadWriteCreate, kBusyTimeout)) {
    Fail();
    return false;
  }
  // The journal first: a damaged or foreign file fails here already. FULL makes every
  // committed write survive a power cut as well as a crash.
  if (!db_.Execute("PRAGMA journal_mode = WAL") || !db_.Execute("PRAGMA synchronous = FULL") ||
      !db_.Execute("PRAGMA foreign_keys = ON")) {
    Fail();
    return false;
  }
  int found = 0;
  switch (PrepareSchema(db_, found)) {
    case SchemaCheck::kReady:
      opened_ = true;
      return true;
    case SchemaCheck::kNewer:
      trouble_ = Trouble::kNewer;
      failed_ = true;
      db_.Close();
      if (onTrouble_) {
        onTrouble_(Trouble::kNewer, "schema " + std::to_string(found) + ", this program knows " +
                                        std::to_string(kSchemaVersion));
      }
      return false;
    case SchemaCheck::kFailed:
      Fail();
      return false;
  }
  return false;
}

void HistoryStore::Fail() {
  failed_ = true;
  trouble_ = TroubleOf(db_.errorCode());
  const std::string why = db_.error();
  db_.Close();
  if (onTrouble_) onTrouble_(trouble_, why);
}

bool HistoryStore::Write(SqliteStatement& statement) {
  if (statement.ok() && statement.Run()) return true;
  Fail();
  return false;
}

std::optional<std::int64_t> HistoryStore::BeginAttempt(const AttemptStart& start) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return std::nullopt;
  SqliteStatement insert(db_, R"(
    INSERT INTO attempts (started_local, started_utc, operator, address, port, type, front_end,
                          program_version, station, dispenser_name)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?))");
  insert.Bind(1, start.started.local)
      .Bind(2, start.started.utc)
      .Bind(3, start.operatorUser)
      .Bind(4, start.address)
      .Bind(5, std::int64_t{start.port})
      .Bind(6, std::int64_t{start.type})
      .Bind(7, start.frontEnd)
      .Bind(8, start.programVersion)
      .Bind(9, start.station)
      .Bind(10, start.dispenserName);
  if (!Write(insert)) return std::nullopt;
  return db_.LastInsertId();
}

void HistoryStore::SetPackage(std::int64_t attempt, const std::string& name,
                              std::optional<std::uint64_t> size, const std::string& sha256) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  SqliteStatement update(
      db_, "UPDATE attempts SET package = ?, package_size = ?, package_sha256 = ? WHERE id = ?");
  update.Bind(1, name);
  if (size) {
    update.Bind(2, static_cast<std::int64_t>(*size));
  } else {
    update.BindNull(2);
  }
  update.Bind(3, sha256).Bind(4, attempt);
  Write(update);
}

void HistoryStore::AddFirmware(std::int64_t attempt, const FirmwareRecord& file) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  SqliteStatement insert(db_, R"(
    INSERT INTO firmware (attempt_id, name, size, sha256, stored, time_utc)
    VALUES (?, ?, ?, ?, ?, ?))");
  insert.Bind(1, attempt).Bind(2, file.name);
  if (file.size) {
    insert.Bind(3, static_cast<std::int64_t>(*file.size));
  } else {
    insert.BindNull(3);
  }
  insert.Bind(4, file.sha256).Bind(5, std::int64_t{file.stored ? 1 : 0}).Bind(6, file.timeUtc);
  Write(insert);
}

void HistoryStore::AddStep(std::int64_t attempt, const StepRecord& step) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  SqliteStatement insert(db_, R"(
    INSERT INTO steps (attempt_id, step, outcome, detail, time_local, time_utc, command,
                       activate_at, acknowledge, comment)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?))");
  insert.Bind(1, attempt)
      .Bind(2, step.step)
      .Bind(3, step.outcome)
      .Bind(4, step.detail)
      .Bind(5, step.time.local)
      .Bind(6, step.time.utc)
      .Bind(7, step.command)
      .Bind(8, step.activateAt)
      .Bind(9, step.acknowledge)
      .Bind(10, step.comment);
  Write(insert);
}

void HistoryStore::SetResult(std::int64_t attempt, const std::string& result,
                             const std::string& detail) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  SqliteStatement update(db_, R"(
    UPDATE attempts SET result = ?, result_detail = ?,
                        finished_utc = CASE WHEN ? = 'unfinished' THEN NULL ELSE ? END
    WHERE id = ?)");
  update.Bind(1, result).Bind(2, detail).Bind(3, result).Bind(4, Now().utc).Bind(5, attempt);
  Write(update);
}

std::optional<std::int64_t> HistoryStore::FindAwaitingReset(const std::string& address, int port) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return std::nullopt;
  SqliteStatement query(db_, R"(
    SELECT a.id FROM attempts a
    WHERE a.address = ? AND a.port = ?
      AND EXISTS (SELECT 1 FROM steps s WHERE s.attempt_id = a.id
                    AND s.step = 'upgrade_result' AND s.outcome = 'succeeded')
      AND NOT EXISTS (SELECT 1 FROM steps s WHERE s.attempt_id = a.id
                        AND s.step = 'reset_reply' AND s.outcome = 'succeeded')
    ORDER BY a.id DESC LIMIT 1)");
  query.Bind(1, address).Bind(2, std::int64_t{port});
  if (query.Step()) return query.Integer(0);
  return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::string>> HistoryStore::FindUnfinished(
    const std::string& address, int port, std::int64_t before) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return std::nullopt;
  SqliteStatement query(db_, R"(
    SELECT id, started_local FROM attempts
    WHERE address = ? AND port = ? AND id < ? AND result = 'unfinished'
    ORDER BY id DESC LIMIT 1)");
  query.Bind(1, address).Bind(2, std::int64_t{port}).Bind(3, before);
  if (query.Step()) return std::make_pair(query.Integer(0), query.Text(1));
  return std::nullopt;
}

}  // namespace ulvek::history
