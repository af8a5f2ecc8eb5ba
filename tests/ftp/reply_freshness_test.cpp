#include "ftp/reply_freshness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ulvek {
namespace {

constexpr char kFolder[] = "/home/ulvek/Transfer";

FtpFileFacts Facts(std::optional<std::uint64_t> size, std::string modified) {
  return FtpFileFacts{size, std::move(modified), {}, {}};
}

// What a LIST line shows: its date and time, and the line itself.
FtpFileFacts Listed(std::optional<std::uint64_t> size, std::string listed, std::string line) {
  return FtpFileFacts{size, {}, std::move(listed), std::move(line)};
}

FtpEntry File(const std::string& name) {
  FtpEntry entry;
  entry.name = name;
  return entry;
}

// Whether a listed "RCMData.xml" counts as the answer, given what the folder showed when the
// command went out.
TEST(ReplyFreshnessTest, AListedReplyCountsOnlyOnceItDiffersFromTheNote) {
  const std::optional<FtpFileFacts> absent;
  const FtpFileFacts old = Facts(212, "20261215080000");
  const struct {
    const char* name;
    std::optional<FtpFileFacts> noted;
    FtpFileFacts listed;
    bool fresh;
  } cases[] = {
      {"absent when noted, listed now", absent, old, true},
      {"the very same file", old, old, false},
      {"a later time", old, Facts(212, "20261215080102"), true},
      {"another size", old, Facts(220, "20261215080000"), true},
      {"fractions of a second differ", Facts(212, "20261215080000.100"),
       Facts(212, "20261215080000.900"), true},
      {"time unknown now, same size", old, Facts(212, ""), false},
      {"size unknown now, same time", old, Facts(std::nullopt, "20261215080000"), false},
      {"nothing known at all", Facts(std::nullopt, ""), Facts(std::nullopt, ""), false},
      {"only the size known, and it changed", Facts(212, ""), Facts(230, ""), true},
      // A server without MLSD and MDTM: the date and time its LIST line shows.
      {"same size, a later minute in the LIST line", Listed(212, "Dec 15 08:00", "a"),
       Listed(212, "Dec 15 09:00", "b"), true},
      {"same size and minute in the LIST line", Listed(212, "Dec 15 08:00", "a"),
       Listed(212, "Dec 15 08:00", "a"), false},
      {"same size and minute, other owner in the line", Listed(212, "Dec 15 08:00", "a"),
       Listed(212, "Dec 15 08:00", "b"), false},
      {"exact times beside the LIST line's",
       FtpFileFacts{212, "20261215080000", "Dec 15 08:00", "a"},
       FtpFileFacts{212, "20261215080059", "Dec 15 08:00", "a"}, true},
      // The line as a whole only where nothing else can be compared.
      {"nothing but the line, and it changed", Listed(std::nullopt, "", "a"),
       Listed(std::nullopt, "", "b"), true},
      {"nothing but the line, the same", Listed(std::nullopt, "", "a"),
       Listed(std::nullopt, "", "a"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyFreshness freshness;
    freshness.Note(kFolder, {{"RCMData.xml", c.noted}});
    EXPECT_EQ(freshness.IsFresh(kFolder, "RCMData.xml", c.listed), c.fresh);
  }
}

TEST(ReplyFreshnessTest, AReplyAbsentFromALaterListingCountsWhenItComesBack) {
  const FtpFileFacts old = Facts(212, "20261215080000");
  ReplyFreshness freshness;
  freshness.Note(kFolder, {{"RCMData.xml", old}, {"RCMEvent.xml", old}});
  // Another folder's listing says nothing of this one.
  freshness.SawListing("/home/ULVEK/Transfer", {});
  EXPECT_FALSE(freshness.IsFresh(kFolder, "RCMData.xml", old));
  // The dispenser removed its old activation reply; the upgrade result is still there.
  freshness.SawListing(kFolder, {File("RCMEvent.xml"), File("fw.zip.gz")});
  EXPECT_TRUE(freshness.IsFresh(kFolder, "RCMData.xml", old));
  EXPECT_FALSE(freshness.IsFresh(kFolder, "RCMEvent.xml", old));
}

TEST(ReplyFreshnessTest, OnlyTheFolderTheCommandWentToHoldsItsAnswer) {
  ReplyFreshness freshness;
  freshness.Note(kFolder, {{"RCMData.xml", std::nullopt}});
  EXPECT_FALSE(freshness.IsFresh("/home/ULVEK/Transfer", "RCMData.xml", Facts(212, "2")));
  EXPECT_TRUE(freshness.IsFresh(kFolder, "RCMData.xml", Facts(212, "2")));
  // A new note replaces the old one whole.
  freshness.Note(kFolder, {{"RCMData.xml", Facts(212, "2")}});
  EXPECT_FALSE(freshness.IsFresh(kFolder, "RCMData.xml", Facts(212, "2")));
}

}  // namespace
}  // namespace ulvek
