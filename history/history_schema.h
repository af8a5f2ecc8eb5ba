#pragma once

#include <string>

#include "history/sqlite_database.h"

namespace ulvek::history {

// The schema version this program writes. A database of a lower version is migrated forward
// when it is opened for writing; one of a higher version is left alone.
inline constexpr int kSchemaVersion = 3;

// The statements that bring a database from `version - 1` to `version` (1 creates the tables).
// Exposed so the tests can build a database as an older program left it.
const char* SchemaStep(int version);

enum class SchemaCheck { kReady, kNewer, kFailed };

// Reads the database's schema version and applies the missing steps, each in a transaction of
// its own. kNewer: written by a newer program, nothing changed. kFailed: db.error() says why.
SchemaCheck PrepareSchema(SqliteDatabase& db, int& foundVersion);

}  // namespace ulvek::history
