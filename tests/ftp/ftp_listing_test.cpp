/*
 * Feeds fixed text to the FTP listing parsers, with no server involved. The line parsers return an
 * optional FtpEntry, empty when a line is to be skipped, and the listing parsers apply the same
 * reading to a whole reply, dropping "." and ".." and stopping at an optional limit. Names and
 * flags go through ExpectParsed, while sizes and dates have tables of their own, so a change in
 * how facts are read shows up apart from a change in how names are read.
 */
#include "ftp/ftp_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ulvek {
namespace {

struct LineCase {
  const char* line;
  std::optional<FtpEntry> expected;  // empty: the line is skipped
};

// The hidden flag follows from a leading dot alone, so ".cache" is hidden and "home" is not; "."
// and ".." count as hidden too. The facts stay empty because ExpectParsed does not compare them.
FtpEntry Folder(const char* name) { return {name, true, name[0] == '.', {}}; }
FtpEntry File(const char* name) { return {name, false, name[0] == '.', {}}; }

void ExpectParsed(const std::optional<FtpEntry>& actual, const LineCase& row) {
  // A failed ASSERT leaves only this helper, so the caller's loop still goes on to the remaining
  // rows.
  ASSERT_EQ(actual.has_value(), row.expected.has_value()) << "line: " << row.line;
  // Both sides are empty here, which is the expected outcome for a skipped line.
  if (!actual) return;
  EXPECT_EQ(actual->name, row.expected->name) << "line: " << row.line;
  EXPECT_EQ(actual->isFolder, row.expected->isFolder) << "line: " << row.line;
  EXPECT_EQ(actual->isHidden, row.expected->isHidden) << "line: " << row.line;
}

TEST(FtpListingTest, ReadsMlsdLines) {
  // The first blank ends the facts and everything after it is the name, inner and trailing blanks
  // included; only a final "\r" is dropped. Without that blank, or with nothing after it, the line
  // is skipped. Facts may come in any order and letter case. A missing type, or one that is not a
  // folder type, gives a file, and cdir and pdir become "." and ".." whatever path the line shows.
  const LineCase cases[] = {
      {"type=dir;modify=20240101120000;perm=el; home", Folder("home")},
      {"type=file;size=12;modify=20240101120000; RCMData.xml", File("RCMData.xml")},
      {"Type=DIR;Size=0; Transfer\r", Folder("Transfer")},
      {"type=file;size=3; name with  blanks ", File("name with  blanks ")},
      {"type=file;size=3; .profile", File(".profile")},
      {"type=dir; .cache", Folder(".cache")},
      {"type=cdir;perm=el; /home/ulvek", Folder(".")},
      {"type=pdir;perm=el; /home", Folder("..")},
      {"unix.mode=0644;x.unknown=1;size=3; no-type-fact", File("no-type-fact")},
      {"type=OS.unix=slink:/target;size=6; link", File("link")},
      {"size=3;type=dir;perm=el; type-after-other-facts", Folder("type-after-other-facts")},
      {" only-a-name", File("only-a-name")},
      {"type=file;size=3;no-blank-and-no-name", std::nullopt},
      {"type=file; ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : cases) ExpectParsed(ParseMlsdLine(row.line), row);
}

// The facts that tell a new reply file from an old one of the same name.
TEST(FtpListingTest, ReadsSizeAndModificationFactsOfMlsdLines) {
  // A size counts only if the whole value is a number that fits 64 bits: "12x" gives no size
  // rather than 12, and 0 is a real size, distinct from none. The modify value is kept as text,
  // with its fraction if it has one.
  const struct {
    const char* line;
    std::optional<std::uint64_t> size;
    const char* modified;
  } cases[] = {
      {"type=file;size=212;modify=20261215093001; RCMData.xml", 212, "20261215093001"},
      {"Modify=20261215093001.123;Size=0;type=file; RCMData.xml", 0, "20261215093001.123"},
      {"type=file;perm=r; RCMData.xml", std::nullopt, ""},
      {"type=file;size=12x;modify=; RCMData.xml", std::nullopt, ""},
      {"type=file;size=99999999999999999999999; RCMData.xml", std::nullopt, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    const std::optional<FtpEntry> entry = ParseMlsdLine(row.line);
    // An unusable fact must not cost the entry itself: the file is still listed, just without that
    // fact.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->facts.size, row.size);
    EXPECT_EQ(entry->facts.modified, row.modified);
  }
}

// Where the server lists with LIST only, the line's own size and date are the facts it gives
// without SIZE and MDTM, and the line as a whole is kept.
TEST(FtpListingTest, ReadsTheSizeAndDateAListLineShows) {
  // Thousands separators are dropped, so "1,234,567" reads as 1234567, and a <DIR> line has no
  // size. The Unix date keeps its inner blanks, as in "Feb  3 09:15", while the DOS date and time
  // are joined by a single blank however wide the gap was.
  const struct {
    const char* line;
    std::optional<std::uint64_t> size;
    const char* listed;
  } cases[] = {
      {"-rw-r--r--   1 user group 1234 Feb  3 09:15 RCMEvent.xml", 1234, "Feb  3 09:15"},
      {"-rw-r--r--   1 user group 212 Dec 31  2024 RCMData.xml", 212, "Dec 31  2024"},
      {"-rw-r--r--   1 user 7 May  5 05:05 no-group-column", 7, "May  5 05:05"},
      {"01-02-2024  15:04  1234 RCMData.xml", 1234, "01-02-2024 15:04"},
      {"12-31-99  11:59AM             1,234,567 big file.gz", 1234567, "12-31-99 11:59AM"},
      {"01-02-24  03:04PM       <DIR>          Transfer", std::nullopt, "01-02-24 03:04PM"},
      {"-rw-r--r--   1 u g 99999999999999999999999 Feb  3 09:15 huge", std::nullopt,
       "Feb  3 09:15"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    const std::optional<FtpEntry> entry = ParseListLine(row.line);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->facts.size, row.size);
    EXPECT_EQ(entry->facts.listed, row.listed);
    // The displayed date is never turned into a modification fact, so code that compares the two
    // must look at the right field.
    EXPECT_EQ(entry->facts.modified, "");
    EXPECT_EQ(entry->facts.listLine, row.line);
  }
}

TEST(FtpListingTest, ReadsUnixListLines) {
  // One blank after the time or year separates the name; further blanks belong to it, hence "
  // leading blank". The group column may be missing, and a link loses its " -> target" and counts
  // as a file. The first date ends the columns, so a name that itself looks like "Jan 1 12:00"
  // survives whole. "." is still returned at this level; only the listing parsers drop it.
  const LineCase cases[] = {
      {"drwxr-xr-x    2 0        0            4096 Jan 01 12:00 home", Folder("home")},
      {"-rw-r--r--   1 user group 1234 Feb  3 09:15 RCMEvent.xml", File("RCMEvent.xml")},
      {"-rw-r--r--   1 user group 1234 Dec 31  2024 old.gz", File("old.gz")},
      {"-rw-r--r--   1 user group 7 Mar 10 10:00 name with  two blanks",
       File("name with  two blanks")},
      {"-rw-r--r--   1 user group 7 Mar 10 10:00  leading blank", File(" leading blank")},
      {"lrwxrwxrwx   1 user group 11 Apr  4 04:04 current -> /home/ulvek", File("current")},
      {"drwxr-xr-x   2 user group 4096 Apr  4 04:04 .hidden", Folder(".hidden")},
      {"drwxr-xr-x   2 user 4096 May  5 05:05 no-group-column", Folder("no-group-column")},
      {"drwxr-xr-x+  2 user group 4096 Jun  6  2023 with-acl-mark", Folder("with-acl-mark")},
      {"-rw-r--r--   1 user group 5 Jul  7 07:07 Jan 1 12:00 date-like name",
       File("Jan 1 12:00 date-like name")},
      {"-rw-r--r--   1 user group 5 Jul  7 07:07 crlf\r", File("crlf")},
      {"drwxr-xr-x   2 user group 4096 Aug  8 08:08 .", Folder(".")},
      {"total 24", std::nullopt},
      {"-rw-r--r--   1 user group 5 Jul  7 07:07", std::nullopt},
      {"-rw-r--r--   1 user group five Jul  7 07:07 bad-size", std::nullopt},
      {"some greeting the server slipped in", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : cases) ExpectParsed(ParseListLine(row.line), row);
}

TEST(FtpListingTest, ReadsDosListLines) {
  // These lines go through the same ParseListLine as the Unix ones. The year may have two or four
  // digits, the separator may be "-" or "/", and the time may use AM/PM or 24 hours. A date that
  // starts with the year is not recognised, so that line is skipped.
  const LineCase cases[] = {
      {"01-02-24  03:04PM       <DIR>          Transfer", Folder("Transfer")},
      {"01-02-2024  15:04  1234 RCMData.xml", File("RCMData.xml")},
      {"12-31-99  11:59AM             1,234,567 big file.gz", File("big file.gz")},
      {"01/02/2024  15:04    <dir>  .config", Folder(".config")},
      {"01-02-24  03:04PM       <DIR>", std::nullopt},
      {"01-02-24  25h00  12 bad-time", std::nullopt},
      {"2024-01-02  03:04  12 iso-date", std::nullopt},
  };
  for (const auto& row : cases) ExpectParsed(ParseListLine(row.line), row);
}

TEST(FtpListingTest, WholeListingsKeepServerOrderAndDropDotEntries) {
  // Mixes "\r\n", a bare "\n" and a last line with no ending. "garbage" has no blank and so gives
  // no entry.
  const std::string mlsd =
      "type=cdir;perm=el; .\r\n"
      "type=pdir;perm=el; ..\r\n"
      "type=file;size=1; zeta\r\n"
      "garbage\r\n"
      "type=dir;perm=el; alpha\r\n"
      "type=file;size=1; .hidden\n"
      "type=file;size=1; last-without-line-end";
  const auto fromMlsd = ParseMlsdListing(mlsd);
  // Asserted, not just expected, because the indexing below would run past the end of a shorter
  // result.
  ASSERT_EQ(fromMlsd.size(), 4u);
  EXPECT_EQ(fromMlsd[0].name, "zeta");
  EXPECT_EQ(fromMlsd[1].name, "alpha");
  EXPECT_TRUE(fromMlsd[1].isFolder);
  EXPECT_EQ(fromMlsd[2].name, ".hidden");
  EXPECT_TRUE(fromMlsd[2].isHidden);
  EXPECT_EQ(fromMlsd[3].name, "last-without-line-end");

  // A Unix line and a DOS line in one reply are both read, so the format is decided line by line
  // and not from the first line.
  const std::string list =
      "total 8\r\n"
      "drwxr-xr-x 2 u g 4096 Jan  1 12:00 .\r\n"
      "drwxr-xr-x 2 u g 4096 Jan  1 12:00 ..\r\n"
      "-rw-r--r-- 1 u g 3 Jan  1 12:00 b\r\n"
      "\r\n"
      "01-02-24  03:04PM       <DIR>          a\r\n";
  const auto fromList = ParseListListing(list);
  ASSERT_EQ(fromList.size(), 2u);
  EXPECT_EQ(fromList[0].name, "b");
  EXPECT_EQ(fromList[1].name, "a");
  EXPECT_TRUE(fromList[1].isFolder);

  EXPECT_TRUE(ParseListListing("").empty());
  EXPECT_TRUE(ParseMlsdListing("\r\n\r\n").empty());
}

// A listing is read up to a number of entries; what lies beyond is said to be left out. Lines
// that give no entry ("." and "..", totals, blank lines) do not count.
TEST(FtpListingTest, ReadsAtMostTheGivenNumberOfEntries) {
  // "no-name" follows the third entry but gives none, so a limit of 3 must not report a cut.
  const std::string mlsd =
      "type=cdir; /x\r\ntype=file; a\r\n\r\ntype=file; b\r\ntype=file; c\r\nno-name\r\n";
  const std::string list =
      "total 3\r\n-rw-r--r-- 1 u g 3 Jan  1 12:00 a\r\n-rw-r--r-- 1 u g 3 Jan  1 12:00 b\r\n"
      "-rw-r--r-- 1 u g 3 Jan  1 12:00 c\r\n";
  const struct {
    std::size_t limit;
    std::size_t entries;
    // True when at least one more entry lay beyond the limit. With limit 2, a and b are returned
    // and c sets it; with limit 0 nothing is returned and a already sets it.
    bool cut;
  } cases[] = {{0, 0, true}, {2, 2, true}, {3, 3, false}, {100, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Starts as the opposite of the expected value, so a parser that never writes the flag fails
    // the check.
    bool cut = !c.cut;
    const auto fromMlsd = ParseMlsdListing(mlsd, c.limit, &cut);
    EXPECT_EQ(fromMlsd.size(), c.entries);
    EXPECT_EQ(cut, c.cut);
    // The first call has left the expected value in the flag, so it is flipped again before the
    // second parser runs.
    cut = !c.cut;
    const auto fromList = ParseListListing(list, c.limit, &cut);
    EXPECT_EQ(fromList.size(), c.entries);
    EXPECT_EQ(cut, c.cut);
  }
}

}  // namespace
}  // namespace ulvek
