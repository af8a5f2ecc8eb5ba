/*
 * Checks how ReadLocalFile treats NUL bytes: it takes the file in chunks of 500 bytes and drops
 * the rest of a chunk from its first NUL on, then goes on with the next chunk. The files are
 * written to a scratch folder and read back.
 */
#include "formats/local_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>

#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using ::ulvek::testing::ScratchFolder;

// Printable bytes that tell their offset apart, with NUL bytes at the given offsets.
std::string Content(std::size_t size, std::initializer_list<std::size_t> nulOffsets) {
  std::string text(size, ' ');
  // 26 does not divide 500, so the chunks at 0, 500 and 1000 open with 'a', 'g' and 'm', and a
  // wrongly joined chunk shows.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  for (std::size_t offset : nulOffsets) text[offset] = '\0';
  return text;
}

TEST(LocalFile, EachChunkContributesWhatStandsBeforeItsFirstNul) {
  const std::string noNul = Content(1200, {});
  // With a NUL at 600, the second chunk gives only bytes 500 to 599 and the third its 200, so 800
  // of 1200 bytes remain.
  struct {
    const char* label;
    std::string content;
    std::string expected;
  } const cases[] = {
      {"no NUL", noNul, noNul},
      {"NUL at byte 10", Content(1200, {10}), noNul.substr(0, 10) + noNul.substr(500)},
      {"NUL at byte 600", Content(1200, {600}), noNul.substr(0, 600) + noNul.substr(1000)},
      {"two NULs in one chunk", Content(1200, {20, 30}), noNul.substr(0, 20) + noNul.substr(500)},
      {"NUL opening every chunk", Content(1200, {0, 500, 1000}), ""},
      {"NUL closing the first chunk", Content(1200, {499}),
       noNul.substr(0, 499) + noNul.substr(500)},
      {"exactly one chunk", Content(500, {}), noNul.substr(0, 500)},
      {"empty file", "", ""},
  };
  ScratchFolder scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = scratch / "RCMData.xml";
    // Binary mode keeps the bytes as they are, and the temporary stream is closed at the end of
    // this statement, before the file is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    // Old text must be replaced, not added to, even by an empty file.
    std::string text = "left over";
    EXPECT_TRUE(ReadLocalFile(path, text));
    EXPECT_EQ(text, c.expected);
  }
}

TEST(LocalFile, UnopenablePathGivesFalseAndEmptyText) {
  ScratchFolder scratch;
  std::string text = "left over";
  EXPECT_FALSE(ReadLocalFile(scratch / "missing.xml", text));
  EXPECT_EQ(text, "");

  text = "left over";
  // A folder given as the path is refused like a missing file.
  EXPECT_FALSE(ReadLocalFile(scratch.path(), text));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace ulvek
