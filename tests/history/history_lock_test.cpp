// Another program takes the service history's write lock after an upgrade's attempt has begun:
// what the upgrade adds waits in memory, goes in once the database is free, and is reported lost
// only when it never becomes free.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/history_store.h"
#include "history/history_texts.h"
#include "settings/language.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_database.h"

namespace ulvek::testing {
namespace {

using namespace std::chrono_literals;
using history::HistoryNotice;
using Kind = history::HistoryNotice::Kind;
using Clock = std::chrono::steady_clock;

// Another program's connection that holds the database in a write of its own.
class OtherProgram {
 public:
  // Opens a connection of its own, because SQLite locks work between connections; a lock taken on
  // the store's own connection would not block it.
  explicit OtherProgram(const std::filesystem::path& db) {
    EXPECT_EQ(OpenTestDatabase(db, &handle_), SQLITE_OK);
  }
  // The transaction is ended before closing, so a test that stops early does not leave the
  // database locked for the store.
  ~OtherProgram() {
    Release();
    sqlite3_close(handle_);
  }
  void Hold() {
    // A failed ASSERT returns from Hold at once, so held_ stays false and Release does not try to
    // commit a transaction that was not begun.
    ASSERT_EQ(sqlite3_exec(handle_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    held_ = true;
  }
  // Can be called again without effect, which lets the destructor call it after a test has already
  // done so.
  void Release() {
    if (held_) {
      EXPECT_EQ(sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    held_ = false;
  }

 private:
  sqlite3* handle_ = nullptr;
  bool held_ = false;
};

// Starts each test with one attempt whose "connect" step was written while the database was free.
// That step is the baseline: whatever else a test finds in the record was added under the lock or
// after it.
class HistoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history::AttemptStart start;
    start.started = history::Now();
    start.address = "10.1.1.9";
    const auto id = store_.BeginAttempt(start);
    ASSERT_TRUE(id);
    attempt_ = *id;
    store_.AddStep(attempt_, Step("connect"));
  }

  static history::StepRecord Step(const std::string& name) {
    history::StepRecord step;
    step.step = name;
    step.outcome = "succeeded";
    step.time = history::Now();
    return step;
  }

  // Reduces the notices to their kinds, in the order they came, so a test can check the whole
  // sequence at once and catch a notice that is repeated.
  std::vector<Kind> Kinds() const {
    std::vector<Kind> kinds;
    for (const HistoryNotice& notice : notices_) kinds.push_back(notice.kind);
    return kinds;
  }

  // Reads the history back from the file, not from the store, so writes that still wait in memory
  // do not show. Call it only after Release() and in tests with a single attempt. An empty record
  // stands in when there is none, so the checks that follow fail without reading past the end.
  history::AttemptRecord Attempt() {
    const history::HistoryReading reading = history::ReadHistory(db_, {});
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.attempts.size(), 1u);
    return reading.attempts.empty() ? history::AttemptRecord{} : reading.attempts[0];
  }

  static std::vector<std::string> StepsOf(const history::AttemptRecord& attempt) {
    std::vector<std::string> names;
    for (const auto& step : attempt.steps) names.push_back(step.step);
    return names;
  }

  // The upgrade's later writes while the other program holds the database; the first waits for
  // it as long as any write does, the others do not wait at all.
  void WriteTheRestOfTheUpgrade() {
    store_.AddStep(attempt_, Step("send_version"));
    // The clock starts after the first write, which is allowed to wait for the lock. The two
    // writes after it must take less than half a second together.
    const auto start = Clock::now();
    store_.AddStep(attempt_, Step("upgrade_result"));
    // Queues the third entry; with the two steps, that makes the 3 that the tests expect from
    // waiting() or as unwritten.
    store_.SetResult(attempt_, history::kSucceeded, history::kResetPending);
    EXPECT_LT(Clock::now() - start, 500ms) << "a write after the first one waited for the lock";
  }

  ScratchFolder scratch_;
  std::filesystem::path db_ = scratch_ / "service-history.db";
  std::vector<HistoryNotice> notices_;
  // The callback adds to notices_, so that member has to be declared before the store: it is then
  // built earlier and destroyed later.
  history::HistoryStore store_{db_,
                               [this](const HistoryNotice& notice) { notices_.push_back(notice); }};
  std::int64_t attempt_ = 0;
  // Declared last, so it opens the file after the store has been set up and is destroyed first. A
  // lock still held at the end of a test is therefore released before the store closes.
  OtherProgram other_{db_};
};

TEST_F(HistoryLockTest, WritesThatWaitedGoInAtTheFirstWriteThatFindsTheDatabaseFree) {
  other_.Hold();
  WriteTheRestOfTheUpgrade();
  EXPECT_EQ(store_.waiting(), 3u);
  other_.Release();
  // No call tells the store that the lock is gone; this write finds out. The three waiting entries
  // go in ahead of it, which the order of the steps below confirms.
  store_.AddStep(attempt_, Step("reset"));
  EXPECT_EQ(store_.waiting(), 0u);
  // One kHeld for three held writes: the trouble is told once and not for each entry.
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::kHeld, Kind::kCaughtUp}));
  EXPECT_EQ(notices_[0].trouble, history::Trouble::kLocked);

  const history::AttemptRecord attempt = Attempt();
  EXPECT_EQ(StepsOf(attempt),
            (std::vector<std::string>{"connect", "send_version", "upgrade_result", "reset"}));
  EXPECT_EQ(attempt.result, history::kSucceeded);
  EXPECT_FALSE(attempt.finishedUtc.empty());
}

TEST_F(HistoryLockTest, WritesThatWaitedGoInAtTheEndOfTheRunOrWhenTheStoreCloses) {
  // Each pass uses a store and an attempt of its own. The first writes the waiting entries through
  // Finish(), the second by leaving the inner block.
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "Finish" : "closing the store");
    {
      // Declared before the store so that it outlives it; a notice sent while the store closes
      // would still find the vector.
      std::vector<Kind> kinds;
      history::HistoryStore store(
          db_, [&](const HistoryNotice& notice) { kinds.push_back(notice.kind); });
      history::AttemptStart start;
      start.started = history::Now();
      const auto id = store.BeginAttempt(start);
      ASSERT_TRUE(id);
      other_.Hold();
      store.AddStep(*id, Step("send_version"));
      store.SetResult(*id, history::kFailed, "send_version");
      // Released with both entries still in memory, and with no further write to carry them in.
      other_.Release();
      if (finish) {
        store.Finish();
        EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kHeld, Kind::kCaughtUp}));
      }
    }
    const history::HistoryReading reading = history::ReadHistory(db_, {});
    ASSERT_EQ(reading.error, "");
    ASSERT_FALSE(reading.attempts.empty());
    // The fixture's own attempt has the step "connect", so finding only "send_version" shows that
    // the last record is the one made in this pass.
    EXPECT_EQ(StepsOf(reading.attempts.back()), std::vector<std::string>{"send_version"});
    EXPECT_EQ(reading.attempts.back().result, history::kFailed);
  }
}

TEST_F(HistoryLockTest, WritesStillWaitingAtTheEndAreReportedLostAndTheRecordStaysAsItWas) {
  other_.Hold();
  WriteTheRestOfTheUpgrade();
  const auto start = Clock::now();
  store_.Finish();
  // The lock is still held, so Finish() may wait for it, but it has to give up in bounded time.
  EXPECT_LT(Clock::now() - start, 10s);
  ASSERT_EQ(Kinds(), (std::vector<Kind>{Kind::kHeld, Kind::kIncomplete}));
  EXPECT_EQ(notices_[1].unwritten, 3u);
  // The lost entries are dropped, not kept for a later try.
  EXPECT_EQ(store_.waiting(), 0u);
  other_.Release();

  const history::AttemptRecord attempt = Attempt();
  EXPECT_EQ(StepsOf(attempt), std::vector<std::string>{"connect"});
  // The result was among the lost entries, so the attempt still reads as unfinished, and its steps
  // end with "connect".
  EXPECT_EQ(attempt.result, history::kUnfinished);
}

TEST_F(HistoryLockTest, ANewAttemptWhileWritesWaitStopsTheHistoryAndSaysWhatIsLost) {
  other_.Hold();
  store_.AddStep(attempt_, Step("send_version"));
  history::AttemptStart start;
  start.started = history::Now();
  // A new attempt needs its id from the database at once, so it cannot wait in memory as a step
  // can. BeginAttempt therefore gives no id.
  EXPECT_FALSE(store_.BeginAttempt(start));
  ASSERT_EQ(Kinds(), (std::vector<Kind>{Kind::kHeld, Kind::kStopped}));
  // Only "send_version" was waiting; the attempt that could not begin is not counted.
  EXPECT_EQ(notices_[1].unwritten, 1u);
  EXPECT_EQ(notices_[1].trouble, history::Trouble::kLocked);
  other_.Release();
  // Stopped for the rest of the run, even with the database free again.
  store_.AddStep(attempt_, Step("reset"));
  // Neither the dropped "send_version" nor the later "reset" is in the record.
  EXPECT_EQ(StepsOf(Attempt()), std::vector<std::string>{"connect"});
}

// Each case holds the kind, the trouble, SQLite's own message and the number of lost entries. The
// message appears in brackets only when it is not empty, and the part about lost entries only when
// the number is not 0: compare the two kStopped cases, with 0 and with 2.
TEST(HistoryNoticeLine, SaysWhatBecameOfTheWrites) {
  struct Case {
    HistoryNotice notice;
    const char* english;
  };
  const std::vector<Case> cases = {
      {{Kind::kStopped, history::Trouble::kReadOnly, "", 0},
       "The service history cannot be written (h.db): the database file or its folder is "
       "read-only; the upgrade goes on without a record"},
      {{Kind::kHeld, history::Trouble::kLocked, "database is locked", 0},
       "The service history cannot be written for now (h.db): the database is locked by another "
       "program (database is locked); the upgrade goes on, and its record waits in memory until "
       "the database is free"},
      {{Kind::kCaughtUp, history::Trouble::kLocked, "", 0},
       "The service history can be written again (h.db): the record that waited is written"},
      {{Kind::kIncomplete, history::Trouble::kLocked, "", 3},
       "The service history cannot be written (h.db): the database is locked by another program; "
       "3 entries that waited for it are lost, and the record of this upgrade is incomplete"},
      {{Kind::kStopped, history::Trouble::kLocked, "", 2},
       "The service history cannot be written (h.db): the database is locked by another program; "
       "2 entries that waited for it are lost; the upgrade goes on without a record"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(history::texts::NoticeLine(kEnglish, "h.db", each.notice), each.english);
    // The Chinese line names the file too, in full-width brackets.
    EXPECT_NE(history::texts::NoticeLine(kChinese, "h.db", each.notice).find("（h.db）"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace ulvek::testing
