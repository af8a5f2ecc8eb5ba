#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "history/history_records.h"
#include "history/sqlite_database.h"

namespace ulvek::history {

// The database's file name, beside conn.ini in the working folder.
inline constexpr const char* kHistoryFileName = "service-history.db";

// Why the history cannot be written, for the one line that says so.
enum class Trouble { kLocked, kReadOnly, kDamaged, kNewer, kOther };

// Where upgrades write their history. Thread-safe: the sessions of one run share one store.
// Every write is a transaction of its own, in a write-ahead journal, so a crash or a pulled plug
// leaves every row written whole. A database that cannot be written never stops an upgrade: the
// store calls `onTrouble` once with the reason and then writes nothing more.
class HistoryStore {
 public:
  using TroubleReport = std::function<void(Trouble trouble, const std::string& why)>;

  HistoryStore(std::filesystem::path path, TroubleReport onTrouble);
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
  // The latest attempt on this dispenser before `before` that never ended, with its start.
  std::optional<std::pair<std::int64_t, std::string>> FindUnfinished(const std::string& address,
                                                                     int port, std::int64_t before);

 private:
  // Opens and migrates on first use; false (after reporting) when the history cannot be written.
  bool Ready();
  // Runs one write; on failure reports the trouble and stops all further writes.
  bool Write(SqliteStatement& statement);
  void Fail();

  std::filesystem::path path_;
  TroubleReport onTrouble_;
  std::mutex mutex_;
  SqliteDatabase db_;
  bool opened_ = false;
  bool failed_ = false;
  Trouble trouble_ = Trouble::kOther;
};

// The kind of trouble a SQLite result code stands for.
Trouble TroubleOf(int sqliteCode);

}  // namespace ulvek::history
