#include "history/history_store.h"

#include <sqlite3.h>

#include <utility>

#include "history/history_schema.h"
#include "platform/file_access.h"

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

HistoryStore::HistoryStore(std::filesystem::path path, NoticeReport onNotice)
    : path_(std::move(path)), onNotice_(std::move(onNotice)) {}

HistoryStore::~HistoryStore() {
  std::lock_guard lock(mutex_);
  onNotice_ = nullptr;  // whoever listened may be going too
  if (!waiting_.empty() && !failed_) MakeWaitingWrites(kBusyTimeout);
}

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
  // The record of the operator's work is the user's own. SQLite makes the journal files beside it
  // with the database's rights, so they follow; files an earlier program left open are narrowed
  // too. Where the rights cannot be changed, the history is written all the same.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = path_;
    file += suffix;
    platform::KeepToOwner(file);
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
      Report({HistoryNotice::Kind::kStopped, Trouble::kNewer,
              "schema " + std::to_string(found) + ", this program knows " +
                  std::to_string(kSchemaVersion),
              0});
      return false;
    case SchemaCheck::kFailed:
      Fail();
      return false;
  }
  return false;
}

void HistoryStore::Report(const HistoryNotice& notice) {
  if (onNotice_) onNotice_(notice);
}

void HistoryStore::Fail() {
  failed_ = true;
  trouble_ = TroubleOf(db_.errorCode());
  const std::string why = db_.error();
  db_.Close();
  Report({HistoryNotice::Kind::kStopped, trouble_, why, waiting_.size()});
  waiting_.clear();
}

bool HistoryStore::Run(const PendingWrite& write) {
  SqliteStatement statement(db_, write.sql);
  int index = 1;
  for (const Value& value : write.values) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      statement.Bind(index, *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      statement.Bind(index, *text);
    } else {
      statement.BindNull(index);
    }
    ++index;
  }
  return statement.ok() && statement.Run();
}

void HistoryStore::Write(PendingWrite write) {
  if (!waiting_.empty()) {
    // After the writes that wait, never before them; without waiting, so the session goes on.
    waiting_.push_back(std::move(write));
    MakeWaitingWrites(std::chrono::milliseconds(0));
    return;
  }
  if (Run(write)) return;
  if (TroubleOf(db_.errorCode()) != Trouble::kLocked) {
    Fail();
    return;
  }
  // Another program holds the database, after the attempt began: what this run adds to it waits
  // here until the database is free, rather than leave the attempt unfinished for good.
  waiting_.push_back(std::move(write));
  Report({HistoryNotice::Kind::kHeld, Trouble::kLocked, db_.error(), 0});
}

bool HistoryStore::MakeWaitingWrites(std::chrono::milliseconds wait) {
  db_.SetBusyTimeout(wait);
  bool made = db_.Execute("BEGIN IMMEDIATE");
  for (std::size_t i = 0; made && i < waiting_.size(); ++i) made = Run(waiting_[i]);
  made = made && db_.Execute("COMMIT");
  db_.SetBusyTimeout(kBusyTimeout);
  if (made) {
    waiting_.clear();
    Report({HistoryNotice::Kind::kCaughtUp, Trouble::kLocked, "", 0});
    return true;
  }
  const bool locked = TroubleOf(db_.errorCode()) == Trouble::kLocked;
  if (db_.InTransaction()) db_.Execute("ROLLBACK");
  if (!locked) Fail();
  return false;
}

void HistoryStore::Finish() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty() || failed_) return;
  if (MakeWaitingWrites(kBusyTimeout)) return;
  if (failed_) return;
  Report({HistoryNotice::Kind::kIncomplete, Trouble::kLocked, db_.error(), waiting_.size()});
  waiting_.clear();
}

std::size_t HistoryStore::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::optional<std::int64_t> HistoryStore::BeginAttempt(const AttemptStart& start) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return std::nullopt;
  // A new attempt's id comes from its row, so it cannot wait: the writes before it go first.
  if (!waiting_.empty() && !MakeWaitingWrites(kBusyTimeout)) {
    if (!failed_) Fail();
    return std::nullopt;
  }
  const PendingWrite insert{
      R"(
    INSERT INTO attempts (started_local, started_utc, operator, address, port, type, front_end,
                          program_version, station, dispenser_name)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?))",
      {start.started.local, start.started.utc, start.computerUser, start.address,
       std::int64_t{start.port}, std::int64_t{start.type}, start.frontEnd, start.programVersion,
       start.station, start.dispenserName}};
  if (!Run(insert)) {
    Fail();
    return std::nullopt;
  }
  return db_.LastInsertId();
}

void HistoryStore::SetPackage(std::int64_t attempt, const std::string& name,
                              std::optional<std::uint64_t> size, const std::string& sha256) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  Write({"UPDATE attempts SET package = ?, package_size = ?, package_sha256 = ? WHERE id = ?",
         {name, size ? Value(static_cast<std::int64_t>(*size)) : Value(), sha256, attempt}});
}

void HistoryStore::AddFirmware(std::int64_t attempt, const FirmwareRecord& file) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  Write({R"(
    INSERT INTO firmware (attempt_id, name, size, sha256, stored, time_utc)
    VALUES (?, ?, ?, ?, ?, ?))",
         {attempt, file.name, file.size ? Value(static_cast<std::int64_t>(*file.size)) : Value(),
          file.sha256, std::int64_t{file.stored ? 1 : 0}, file.timeUtc}});
}

void HistoryStore::AddStep(std::int64_t attempt, const StepRecord& step) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  Write({R"(
    INSERT INTO steps (attempt_id, step, outcome, detail, time_local, time_utc, command,
                       activate_at, acknowledge, comment, comment_encoding)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))",
         {attempt, step.step, step.outcome, step.detail, step.time.local, step.time.utc,
          step.command, step.activateAt, step.acknowledge, step.comment, step.commentEncoding}});
}

void HistoryStore::SetResult(std::int64_t attempt, const std::string& result,
                             const std::string& detail) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  // The end time is the moment the result is known, also when its write has to wait.
  Write({R"(
    UPDATE attempts SET result = ?, result_detail = ?,
                        finished_utc = CASE WHEN ? = 'unfinished' THEN NULL ELSE ? END
    WHERE id = ?)",
         {result, detail, result, Now().utc, attempt}});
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

std::optional<UnfinishedAttempt> HistoryStore::FindUnfinished(const std::string& address, int port,
                                                              std::int64_t before) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return std::nullopt;
  // Only the attempt right before: an unfinished one further back was said at the attempt that
  // followed it.
  SqliteStatement query(db_, R"(
    SELECT id, started_local, result FROM attempts
    WHERE address = ? AND port = ? AND id < ?
    ORDER BY id DESC LIMIT 1)");
  query.Bind(1, address).Bind(2, std::int64_t{port}).Bind(3, before);
  if (query.Step() && query.Text(2) == kUnfinished) {
    return UnfinishedAttempt{query.Integer(0), query.Text(1)};
  }
  return std::nullopt;
}

}  // namespace ulvek::history
