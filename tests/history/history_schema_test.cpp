#include "history/history_schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/history_store.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_database.h"

namespace ulvek::testing {
namespace {

using history::HistoryStore;

// Reads the schema number through a connection of its own, so the answer comes from the file and
// not from a store's memory. The statement is finalized before the close because sqlite3_close
// refuses a connection that still has statements.
int UserVersion(const std::filesystem::path& db) {
  sqlite3* handle = nullptr;
  OpenTestDatabase(db, &handle);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle, "PRAGMA user_version", -1, &statement, nullptr);
  sqlite3_step(statement);
  const int version = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return version;
}

TEST(HistorySchemaTest, ADatabaseOfTheFirstVersionIsMigratedAndKeepsItsAttempts) {
  ScratchFolder scratch;
  const auto db = scratch / "service-history.db";
  {
    // As the first version of the program left it: one finished attempt with a step.
    sqlite3* handle = nullptr;
    ASSERT_EQ(OpenTestDatabase(db, &handle), SQLITE_OK);
    // Only schema step 1 is run and the version is set to 1, so the store has the later steps
    // still to do. The step row names attempt 1, the id the first insert into the empty table
    // gets.
    const std::string sql = std::string(history::SchemaStep(1)) +
                            "PRAGMA user_version = 1;"
                            "INSERT INTO attempts (started_local, started_utc, operator, address,"
                            " port, type, front_end, program_version, package, result) VALUES"
                            " ('2026-01-02 10:00:00 +08:00', '2026-01-02T02:00:00Z', '2468',"
                            " '10.0.0.5', 21, 3, 'dialog', 'V1.0.1', 'old.zip', 'succeeded');"
                            "INSERT INTO steps (attempt_id, step, outcome, time_local, time_utc)"
                            " VALUES (1, 'reset_reply', 'succeeded', 'x', 'y');";
    ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
  }
  // A version 1 database reads as it is, without being changed.
  history::HistoryReading before = history::ReadHistory(db, {});
  ASSERT_EQ(before.error, "");
  ASSERT_EQ(before.attempts.size(), 1u);
  EXPECT_EQ(before.attempts[0].start.station, "");
  EXPECT_EQ(before.attempts[0].start.computerUser, "2468");
  EXPECT_EQ(UserVersion(db), 1);

  // Declared before the store because the notice callback holds a reference to it and must not
  // outlive it.
  std::vector<std::string> troubles;
  HistoryStore store(db,
                     [&](const history::HistoryNotice& notice) { troubles.push_back(notice.why); });
  // Once Writable() has answered true, the migration must be complete: the version in the file is
  // checked right after it.
  ASSERT_TRUE(store.Writable());
  EXPECT_EQ(UserVersion(db), history::kSchemaVersion);
  history::AttemptStart start;
  start.started = history::Now();
  start.address = "10.0.0.6";
  start.station = "north.ini";
  start.dispenserName = "Pump 3";
  // The migrated attempt keeps id 1, so the next one gets 2.
  ASSERT_EQ(store.BeginAttempt(start), 2);
  EXPECT_TRUE(troubles.empty());

  const history::HistoryReading after = history::ReadHistory(db, {});
  ASSERT_EQ(after.attempts.size(), 2u);
  // The operator's user name that earlier versions stored (half of the tool's login) is gone; the
  // rest of the record stays.
  EXPECT_EQ(after.attempts[0].start.computerUser, "");
  EXPECT_EQ(after.attempts[0].start.started.local, "2026-01-02 10:00:00 +08:00");
  EXPECT_EQ(after.attempts[0].start.address, "10.0.0.5");
  EXPECT_EQ(after.attempts[0].start.type, 3);
  EXPECT_EQ(after.attempts[0].package, "old.zip");
  EXPECT_EQ(after.attempts[0].result, "succeeded");
  ASSERT_EQ(after.attempts[0].steps.size(), 1u);
  EXPECT_EQ(after.attempts[0].steps[0].step, "reset_reply");
  EXPECT_EQ(after.attempts[0].steps[0].commentEncoding, "");
  EXPECT_EQ(after.attempts[0].start.station, "");
  EXPECT_EQ(after.attempts[1].start.station, "north.ini");
  EXPECT_EQ(after.attempts[1].start.dispenserName, "Pump 3");
}

TEST(HistorySchemaTest, AStoreThatCannotWriteSaysSoOnceAndThenStaysQuiet) {
  ScratchFolder scratch;
  const auto db = scratch / "service-history.db";
  {
    sqlite3* handle = nullptr;
    OpenTestDatabase(db, &handle);
    // 42 stands for a schema newer than this program knows, which the store must report as kNewer.
    sqlite3_exec(handle, "PRAGMA user_version = 42;", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }
  std::vector<history::Trouble> troubles;
  HistoryStore store(
      db, [&](const history::HistoryNotice& notice) { troubles.push_back(notice.trouble); });
  // No attempt is opened, so the two calls after this pass id 1 by hand. Three refused writes and
  // the Writable() query together may give only one notice.
  EXPECT_FALSE(store.BeginAttempt({}));
  store.AddStep(1, {});
  store.SetResult(1, "failed", "");
  EXPECT_FALSE(store.Writable());
  EXPECT_EQ(troubles, std::vector<history::Trouble>{history::Trouble::kNewer});
  // The refused store must not stamp its own version over the newer one.
  EXPECT_EQ(UserVersion(db), 42);
}

#ifndef _WIN32
// The record of the operator's work is read by the operator's account only, journal files and
// all; a history an earlier program made readable to others is narrowed when it is written.
TEST(HistorySchemaTest, OnlyTheOwnerMayReadTheHistory) {
  // With mask 022 a file created with mode 0666 ends up as 0644, so the 0600 expected below cannot
  // come from a strict mask in the caller's environment. The mask belongs to the whole process,
  // hence the restore at the end.
  const mode_t mask = umask(022);
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "made by an earlier program" : "new");
    ScratchFolder scratch;
    const auto db = scratch / "service-history.db";
    if (existed) {
      {
        HistoryStore earlier(db, nullptr);
        ASSERT_TRUE(earlier.Writable());
      }
      // SQLite normally removes the journal files when the last connection closes, so they may be
      // gone by now; permissions() would throw on a missing file.
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path file = db;
        file += suffix;
        if (std::filesystem::exists(file))
          std::filesystem::permissions(file, std::filesystem::perms(0644));
      }
    }
    HistoryStore store(db, nullptr);
    history::AttemptStart start;
    start.started = history::Now();
    start.address = "127.0.0.1";
    ASSERT_TRUE(store.BeginAttempt(start));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::path file = db;
      file += suffix;
      // The store is still open here, which keeps its -wal and -shm files on disk to be checked.
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600)) << file;
    }
  }
  umask(mask);
}
#endif

}  // namespace
}  // namespace ulvek::testing
