// Reading a history where nothing may be written, named by a path that a file URI must escape.
#include <gtest/gtest.h>

#include <filesystem>

#include "history/history_reader.h"
#include "history/history_store.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/scratch_folder.h"

namespace ulvek::testing {
namespace {

TEST(ReadOnlyHistoryTest, AHistoryInAFolderNobodyMayWriteToReadsWhateverTheFolderIsCalled) {
  ScratchFolder scratch;
  // Unescaped in a file URI, # would start the fragment, ? would start the query and %25 would
  // turn into a plain %, each naming another file.
  const std::filesystem::path folder = scratch / "Station #3 ?50%25 \xE6\xB2\xB9\xE7\xAB\x99";
  std::filesystem::create_directory(folder);
  const std::filesystem::path db = folder / history::kHistoryFileName;
  {
    history::HistoryStore store(db, nullptr);
    history::AttemptStart start;
    start.started = history::Now();
    start.address = "10.0.0.7";
    ASSERT_TRUE(store.BeginAttempt(start));
  }
  // The writing store is closed by now, so the database file alone must be enough for the reader.
  const ReadOnlyFolder readOnly(folder, {history::kHistoryFileName});
  // Checked first, since a folder that still accepts writes would make the reading below prove
  // nothing.
  ASSERT_TRUE(readOnly.Holds());
  const history::HistoryReading reading = history::ReadHistory(db, {});
  EXPECT_EQ(reading.error, "");
  ASSERT_EQ(reading.attempts.size(), 1u);
  EXPECT_EQ(reading.attempts[0].start.address, "10.0.0.7");
}

}  // namespace
}  // namespace ulvek::testing
