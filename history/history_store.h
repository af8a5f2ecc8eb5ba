#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/history_records.h"
#include "history/sqlite_database.h"

namespace ulvek::history {

// The database's file name, beside conn.ini in the working folder.
inline constexpr const char* kHistoryFileName = "service-history.db";

// An attempt that never ended: its id and when it started (local time).
struct UnfinishedAttempt {
  std::int64_t id = 0;
  std::string startedLocal;
};

// Why the history cannot be written, for the one line that says so.
enum class Trouble { kLocked, kReadOnly, kDamaged, kNewer, kOther };

// What the operator is told about the history's writes.
struct HistoryNotice {
  enum class Kind {
    kStopped,     // nothing more is written in this run
    kHeld,        // another program holds the database: the writes wait in memory for it
    kCaughtUp,    // the writes that waited are in
    kIncomplete,  // the writes that waited could not be made: the record misses them
  };
  Kind kind = Kind::kStopped;
  Trouble trouble = Trouble::kOther;
  std::string why;
  std::size_t unwritten = 0;  // kIncomplete (and kStopped after kHeld): writes that are lost
};

// Where upgrades write their history. Thread-safe: the sessions of one run share one store.
// Every write is a transaction of its own, in a write-ahead journal, so a crash or a pulled plug
// leaves every row written whole. A database that cannot be written never stops an upgrade: the
// store reports it once and then writes nothing more. Only a lock that another program takes
// after an attempt has begun is waited out: the attempt's later writes wait in memory, in order,
// and go in at the first write (or at Finish) that finds the database free again.
class HistoryStore {
 public:
  using NoticeReport = std::function<void(const HistoryNotice& notice)>;

  HistoryStore(std::filesystem::path path, NoticeReport onNotice);
  // Makes the writes still waiting, if the database is free by now; says nothing.
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool Writable();

  // A new attempt; its id, or nothing when the history cannot be written.
  std::optional<std::int64_t> BeginAttempt(const AttemptStart& start);
  void SetPackage(std::int64_t attempt, const std::string& name, std::optional<std::uint64_t> size,
                  const std::string& sha256);
  void AddFirmware(std::int64_t attempt, const FirmwareRecord& file);
  void AddStep(std::int64_t attempt, const StepRecord& step);
  // Sets the result; a result other than unfinished also sets the end time.
  void SetResult(std::int64_t attempt, const std::string& result, const std::string& detail);

  // The latest attempt on this dispenser whose upgrade result came back good and whose reset
  // has not yet been answered with ACK: where a later reset belongs.
  std::optional<std::int64_t> FindAwaitingReset(const std::string& address, int port);
  // The attempt on this dispenser right before `before`, when it never ended.
  std::optional<UnfinishedAttempt> FindUnfinished(const std::string& address, int port,
                                                  std::int64_t before);

  // At the end of a run: makes the writes still waiting, waiting for the database as long as any
  // write does, and says so when they cannot be made.
  void Finish();
  // Writes waiting for another program's lock.
  std::size_t waiting();

 private:
  using Value = std::variant<std::monostate, std::int64_t, std::string>;
  struct PendingWrite {
    const char* sql;
    std::vector<Value> values;
  };

  // Opens and migrates on first use; false (after reporting) when the history cannot be written.
  bool Ready();
  bool Run(const PendingWrite& write);
  // Runs one write of an attempt already begun, after those still waiting; a lock makes it wait.
  void Write(PendingWrite write);
  // Makes the waiting writes in one transaction; false while the database is still locked.
  bool MakeWaitingWrites(std::chrono::milliseconds wait);
  // Reports the trouble and stops all further writes; waiting writes are lost.
  void Fail();
  void Report(const HistoryNotice& notice);

  std::filesystem::path path_;
  NoticeReport onNotice_;
  std::mutex mutex_;
  SqliteDatabase db_;
  bool opened_ = false;
  bool failed_ = false;
  Trouble trouble_ = Trouble::kOther;
  std::vector<PendingWrite> waiting_;
};

// The kind of trouble a SQLite result code stands for.
Trouble TroubleOf(int sqliteCode);

}  // namespace ulvek::history
