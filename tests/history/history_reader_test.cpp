// The reader on histories edited outside the program.
#include "history/history_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/support/test_database.h"

namespace ulvek::testing {
namespace {

// Attempt 7 has no start time, operator or station, while attempt 8 has a local start, an operator
// and a station. Asking for the visit of either id must return that attempt alone, so missing
// values may neither stop the reading nor pull the two rows into one visit.
TEST(HistoryReaderTest, AnAttemptWithNullsWhereTextBelongsIsInItsOwnVisit) {
  ScratchFolder scratch;
  const auto db = scratch / "service-history.db";
  {
    // Tables rebuilt by hand without their NOT NULL rules.
    sqlite3* handle = nullptr;
    ASSERT_EQ(OpenTestDatabase(db, &handle), SQLITE_OK);
    // Columns left out of an INSERT become NULL here: row 7 gets only address, port and result,
    // and row 8 has no result.
    const char* sql =
        "CREATE TABLE attempts (id INTEGER PRIMARY KEY, started_local, started_utc, finished_utc,"
        " operator, address, port, type, front_end, program_version, package, package_size,"
        " package_sha256, result, result_detail, station, dispenser_name);"
        "CREATE TABLE firmware (id INTEGER PRIMARY KEY, attempt_id, name, size, sha256, stored,"
        " time_utc);"
        "CREATE TABLE steps (id INTEGER PRIMARY KEY, attempt_id, step, outcome, detail,"
        " time_local, time_utc, command, activate_at, acknowledge, comment);"
        "PRAGMA user_version = 2;"
        "INSERT INTO attempts (id, address, port, result) VALUES (7, '10.0.0.5', 21, 'failed');"
        "INSERT INTO attempts (id, started_local, operator, address, port, station) VALUES"
        " (8, '2026-12-15 09:10:00 +01:00', '2468', '10.0.0.6', 21, 'north.ini');";
    ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
  }
  for (const std::int64_t id : {7, 8}) {
    const history::HistoryReading visit = history::ReadVisit(db, id);
    EXPECT_EQ(visit.error, "");
    ASSERT_EQ(visit.attempts.size(), 1u) << id;
    EXPECT_EQ(visit.attempts[0].id, id);
  }
  // Index 0 is row 7, whose NULL operator must come back as an empty computerUser; row 8 holds
  // '2468' there.
  EXPECT_EQ(history::ReadHistory(db, {}).attempts[0].start.computerUser, "");
}

}  // namespace
}  // namespace ulvek::testing
