/*
 * Wraps an SQLite connection and its prepared statements so that failures come back as return
 * values, with a text and code kept in the database object. A statement is prepared on an open
 * connection, takes its values through chained binds, is stepped, and is read column by column
 * while a step has yielded a row. Statements hold a reference to their database and note their
 * failures in it, so it must outlive them. After a failed prepare or bind, stepping just returns
 * false.
 */
#include "history/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <string_view>

namespace ulvek::history {
namespace {

// `path` as an SQLite file URI with `query`; every byte but those that need no escape in a URI
// path is percent-encoded.
std::string FileUri(const std::filesystem::path& path, std::string_view query) {
  std::string uri = path.is_absolute() ? "file://" : "file:";
  // A drive letter ("C:/...") starts an absolute path's URI with a slash.
  if (path.has_root_name()) uri += '/';
  for (const char8_t unit : path.generic_u8string()) {
    const auto byte = static_cast<unsigned char>(unit);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') ||
        std::string_view("-._~/:").find(static_cast<char>(byte)) != std::string_view::npos) {
      uri += static_cast<char>(byte);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri + "?" + std::string(query);
}

}  // namespace

SqliteDatabase::~SqliteDatabase() { Close(); }

bool SqliteDatabase::Open(const std::filesystem::path& path, Mode mode,
                          std::chrono::milliseconds busyTimeout) {
  Close();
  int flags = mode == Mode::kReadWriteCreate ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                             : SQLITE_OPEN_READONLY;
  std::string name = reinterpret_cast<const char*>(path.u8string().c_str());
  if (mode == Mode::kImmutable) {
    // SQLite takes the immutable parameter only from a URI name, which it recognises through the
    // flag below.
    name = FileUri(path, "immutable=1");
    flags |= SQLITE_OPEN_URI;
  }
  // The connection is used by one thread at a time (the store serialises its callers).
  const int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand back a connection even when opening fails; its message is copied before
    // Close releases it.
    error_ = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    errorCode_ = rc & 0xff;
    Close();
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  SetBusyTimeout(busyTimeout);
  error_.clear();
  errorCode_ = 0;
  return true;
}

void SqliteDatabase::SetBusyTimeout(std::chrono::milliseconds busyTimeout) {
  if (db_ != nullptr) sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout.count()));
}

void SqliteDatabase::Close() {
  if (db_ != nullptr) {
    // With close_v2, a connection that still has unfinalized statements lives on until the last of
    // them is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void SqliteDatabase::NoteError(std::string_view what) {
  error_ = std::string(what);
  if (db_ != nullptr) {
    if (!error_.empty()) error_ += ": ";
    error_ += sqlite3_errmsg(db_);
    // The low byte of an extended code is the primary one: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5,
    // SQLITE_BUSY.
    errorCode_ = sqlite3_errcode(db_) & 0xff;
  }
}

bool SqliteDatabase::Execute(std::string_view sql) {
  if (db_ == nullptr) return false;
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    error_ = message != nullptr ? message : sqlite3_errstr(rc);
    errorCode_ = sqlite3_errcode(db_) & 0xff;
    sqlite3_free(message);
    return false;
  }
  return true;
}

// A query that yields no row gives nullopt, as a failure does; an SQL NULL reads as 0.
std::optional<std::int64_t> SqliteDatabase::QueryInteger(std::string_view sql) {
  SqliteStatement statement(*this, sql);
  if (!statement.ok() || !statement.Step()) {
    if (statement.ok()) NoteError("");
    return std::nullopt;
  }
  return statement.Integer(0);
}

std::int64_t SqliteDatabase::LastInsertId() const {
  return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0;
}

bool SqliteDatabase::InTransaction() const {
  // Autocommit is off from BEGIN until COMMIT or ROLLBACK, and comes back on when SQLite itself
  // rolls back after an error.
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, std::string_view sql) : db_(db) {
  if (db.handle() == nullptr) return;
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &statement_,
                         nullptr) != SQLITE_OK) {
    db_.NoteError("");
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the first
  // step.
  if (statement_ != nullptr &&
      sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    bindFailed_ = true;
  }
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
  if (statement_ != nullptr && sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
    bindFailed_ = true;
  }
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  if (statement_ != nullptr && sqlite3_bind_null(statement_, index) != SQLITE_OK) {
    bindFailed_ = true;
  }
  return *this;
}

bool SqliteStatement::Step() {
  // Stepping a finished statement again would restart it and repeat its effects; done_ prevents
  // that.
  if (statement_ == nullptr || bindFailed_ || done_) return false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    done_ = true;
  } else {
    db_.NoteError("");
  }
  return false;
}

bool SqliteStatement::Run() {
  while (Step()) {
  }
  return done_;
}

std::string SqliteStatement::Text(int column) const {
  // The text is fetched before its size because fetching may convert the value to UTF-8; using the
  // size keeps embedded NUL bytes.
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

}  // namespace ulvek::history
