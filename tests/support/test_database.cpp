#include "tests/support/test_database.h"

namespace ulvek::testing {
namespace {

// Longer than any write of the programs under test takes, even under the sanitizers.
constexpr int kBusyTimeoutMs = 30000;

}  // namespace

int OpenTestDatabase(const std::filesystem::path& path, sqlite3** handle) {
  const int opened = sqlite3_open(path.string().c_str(), handle);
  if (opened == SQLITE_OK) sqlite3_busy_timeout(*handle, kBusyTimeoutMs);
  return opened;
}

}  // namespace ulvek::testing
