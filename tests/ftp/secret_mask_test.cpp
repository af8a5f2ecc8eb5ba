/*
 * Pins down how secrets and account names are hidden in a text. MaskSecrets is run over a table of
 * texts, and each result is searched again for the secrets, so a mask that itself forms one is
 * caught. MaskWholeWords is the milder form, which leaves a name alone inside a longer word.
 */
#include "ftp/secret_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ulvek {
namespace {

// Occurrences that overlap or touch become one mask: "aba" is found in "xabababy" at 1 and at 3,
// so characters 1 to 5 go and "x***by" remains.
TEST(SecretMaskTest, HidesEveryOccurrenceOverlappingOnesIncluded) {
  const struct {
    const char* text;
    std::vector<std::string> secrets;
    const char* masked;
  } cases[] = {
      {"user svcupdate pass ab12CD; retry with ab12CD_old or xab12CD",
       {"ab12CD"},
       "user svcupdate pass ***; retry with ***_old or x***"},
      {"ab12C-ab12C-", {"ab12C-"}, "***"},
      {"aaaa", {"aa"}, "***"},
      {"xabababy", {"aba"}, "x***by"},
      {"ab12CDab12CD and ab12CD", {"ab12CD"}, "*** and ***"},
      {"A then B", {"A", "B"}, "*** then ***"},
      {"passAB passBA", {"passA", "AB"}, "*** passBA"},
      {"nothing to hide", {"ab12CD"}, "nothing to hide"},
      {"nothing to hide", {""}, "nothing to hide"},
      {"", {"ab12CD"}, ""},
      {"ab12CD", {}, "ab12CD"},
      // A mask that a secret holds would leave (or make) an occurrence: another character masks.
      {"key x** is x***", {"x**"}, "key !!! is !!!*"},
      {"p*ss and ***", {"***"}, "p*ss and !!!"},
      {"\xE5\xAF\x86\xE7\xA0\x81 ab", {"\xE5\xAF\x86\xE7\xA0\x81"}, "*** ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string masked = MaskSecrets(c.text, c.secrets);
    EXPECT_EQ(masked, c.masked);
    for (const std::string& secret : c.secrets) {
      // An empty string is found in any text, so the search would fail for it.
      if (!secret.empty()) {
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
      }
    }
  }
}

TEST(SecretMaskTest, SecretsThatHoldEveryPrintableCharacterAreCutOut) {
  std::string all;
  for (char c = '!'; c <= '~'; ++c) all += c;
  const std::vector<std::string> secrets = {all, "ab"};
  const std::string masked = MaskSecrets("x" + all + "yaabb", secrets);
  EXPECT_EQ(masked.find(all), std::string::npos);
  EXPECT_EQ(masked.find("ab"), std::string::npos);
  // Cutting out the long secret leaves "xyaabb". Cutting "ab" from that gives "xyab", where the
  // remaining halves have joined into a new "ab" that must go too.
  EXPECT_EQ(masked, "xy");
}

TEST(SecretMaskTest, AccountNamesAreHiddenAsWholeWordsOnly) {
  EXPECT_EQ(MaskWholeWords("331 Password required for svcupdate.", "svcupdate"),
            "331 Password required for ***.");
  // Letters and the underscore continue a word; in the next check, the colon, blank and hyphen end
  // one.
  EXPECT_EQ(MaskWholeWords("svcupdate_old svcupdates xsvcupdate", "svcupdate"),
            "svcupdate_old svcupdates xsvcupdate");
  EXPECT_EQ(MaskWholeWords("ftp: ftp-ftp", "ftp"), "***: ***-***");
  EXPECT_EQ(MaskWholeWords("anything", ""), "anything");
}

}  // namespace
}  // namespace ulvek
