#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ulvek::history {

// A thin layer over SQLite's C interface: one connection, prepared statements, and failures as
// texts rather than exceptions. The history turns every failure into one report and goes on, so
// nothing here throws.
class SqliteDatabase {
 public:
  // kImmutable reads the file as it is, without locks and without the files beside it that a
  // write-ahead journal needs: only for a file that nothing can change while it is open.
  enum class Mode { kReadWriteCreate, kReadOnly, kImmutable };

  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Opens (and in kReadWriteCreate creates) the file. False with error() set when it cannot.
  bool Open(const std::filesystem::path& path, Mode mode, std::chrono::milliseconds busyTimeout);
  bool IsOpen() const { return db_ != nullptr; }
  void Close();
  // How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
  void SetBusyTimeout(std::chrono::milliseconds busyTimeout);

  // Runs statements without results. False with error() set on failure.
  bool Execute(std::string_view sql);
  // The single integer a query returns (PRAGMA user_version, COUNT(*)).
  std::optional<std::int64_t> QueryInteger(std::string_view sql);
  std::int64_t LastInsertId() const;
  // Whether a transaction begun with BEGIN is still open.
  bool InTransaction() const;

  const std::string& error() const { return error_; }
  // The primary result code of the last failure (SQLITE_BUSY, SQLITE_READONLY, ...), 0 if none.
  int errorCode() const { return errorCode_; }
  // Sets error() from the connection's last failure, prefixed by `what`.
  void NoteError(std::string_view what);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
  int errorCode_ = 0;
};

// One prepared statement; values bound by 1-based index.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool ok() const { return statement_ != nullptr; }

  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, std::int64_t value);
  SqliteStatement& BindNull(int index);

  // Runs one step: true while it yields a row. Done() tells a finished statement from a failure.
  bool Step();
  bool Done() const { return done_; }
  // Runs a statement that yields no rows; false on failure (the database's error() says why).
  bool Run();

  std::string Text(int column) const;
  std::int64_t Integer(int column) const;
  bool IsNull(int column) const;

 private:
  SqliteDatabase& db_;
  sqlite3_stmt* statement_ = nullptr;
  bool done_ = false;
  bool bindFailed_ = false;
};

}  // namespace ulvek::history
