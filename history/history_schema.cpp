#include "history/history_schema.h"

#include <optional>
#include <string>

namespace ulvek::history {
namespace {

// Version 1: attempts, the firmware files each sent, and each step as it ended. Times are kept
// twice: local as the operator read the clock ("yyyy-MM-dd HH:mm:ss +hh:mm"), and UTC
// ("yyyy-MM-ddTHH:mm:ssZ") to sort and compare across time zones and clock changes.
constexpr const char* kVersion1 = R"(
CREATE TABLE attempts (
  id INTEGER PRIMARY KEY,
  started_local TEXT NOT NULL,
  started_utc TEXT NOT NULL,
  finished_utc TEXT,
  operator TEXT NOT NULL,
  address TEXT NOT NULL,
  port INTEGER NOT NULL,
  type INTEGER NOT NULL,
  front_end TEXT NOT NULL,
  program_version TEXT NOT NULL,
  package TEXT NOT NULL DEFAULT '',
  package_size INTEGER,
  package_sha256 TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT 'unfinished'
    CHECK (result IN ('unfinished', 'succeeded', 'failed')),
  result_detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX attempts_by_dispenser ON attempts (address, port, id);
CREATE TABLE firmware (
  id INTEGER PRIMARY KEY,
  attempt_id INTEGER NOT NULL REFERENCES attempts (id),
  name TEXT NOT NULL,
  size INTEGER,
  sha256 TEXT NOT NULL DEFAULT '',
  stored INTEGER NOT NULL,
  time_utc TEXT NOT NULL
);
CREATE INDEX firmware_by_attempt ON firmware (attempt_id);
CREATE TABLE steps (
  id INTEGER PRIMARY KEY,
  attempt_id INTEGER NOT NULL REFERENCES attempts (id),
  step TEXT NOT NULL,
  outcome TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  time_local TEXT NOT NULL,
  time_utc TEXT NOT NULL,
  command TEXT NOT NULL DEFAULT '',
  activate_at TEXT NOT NULL DEFAULT '',
  acknowledge TEXT NOT NULL DEFAULT '',
  comment TEXT NOT NULL DEFAULT ''
);
CREATE INDEX steps_by_attempt ON steps (attempt_id);
)";

// Version 2: dispensers upgraded from a station file carry the station's name for them, and
// the station file's own name groups a visit.
constexpr const char* kVersion2 = R"(
ALTER TABLE attempts ADD COLUMN station TEXT NOT NULL DEFAULT '';
ALTER TABLE attempts ADD COLUMN dispenser_name TEXT NOT NULL DEFAULT '';
)";

// Version 3: "operator" holds the account signed in to the computer. Earlier versions wrote the
// operator's user name of the tool's login there, half of that login, for anyone at the computer
// to read: it is cleared, the rest of each record stays. A reply's comment keeps its bytes as they
// came, with the encoding the reply declared, so that every output shows it the same way.
constexpr const char* kVersion3 = R"(
UPDATE attempts SET operator = '';
ALTER TABLE steps ADD COLUMN comment_encoding TEXT NOT NULL DEFAULT '';
)";

}  // namespace

const char* SchemaStep(int version) {
  switch (version) {
    case 1:
      return kVersion1;
    case 2:
      return kVersion2;
    case 3:
      return kVersion3;
    default:
      return nullptr;
  }
}

SchemaCheck PrepareSchema(SqliteDatabase& db, int& foundVersion) {
  const std::optional<std::int64_t> version = db.QueryInteger("PRAGMA user_version");
  if (!version) return SchemaCheck::kFailed;
  foundVersion = static_cast<int>(*version);
  if (foundVersion > kSchemaVersion) return SchemaCheck::kNewer;
  for (int next = foundVersion + 1; next <= kSchemaVersion; ++next) {
    // BEGIN IMMEDIATE: two programs starting at once must not both migrate.
    if (!db.Execute("BEGIN IMMEDIATE")) return SchemaCheck::kFailed;
    const std::optional<std::int64_t> current = db.QueryInteger("PRAGMA user_version");
    if (!current) {
      db.Execute("ROLLBACK");
      return SchemaCheck::kFailed;
    }
    if (*current >= next) {  // another program got there first
      db.Execute("COMMIT");
      continue;
    }
    if (!db.Execute(SchemaStep(next)) ||
        !db.Execute("PRAGMA user_version = " + std::to_string(next)) || !db.Execute("COMMIT")) {
      db.Execute("ROLLBACK");  // keeps the first failure's error() unless it fails itself
      return SchemaCheck::kFailed;
    }
  }
  return SchemaCheck::kReady;
}

}  // namespace ulvek::history
