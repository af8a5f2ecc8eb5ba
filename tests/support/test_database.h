#pragma once

#include <sqlite3.h>

#include <filesystem>

namespace ulvek::testing {

// Opens a service history for a test's own reads and writes, as "another program" would: with a
// busy timeout, since the program under test (or another test's process) may be writing at that
// very moment, and a test that fails with SQLITE_BUSY by chance is no test. The SQLite result code
// of the open.
int OpenTestDatabase(const std::filesystem::path& path, sqlite3** handle);

}  // namespace ulvek::testing
