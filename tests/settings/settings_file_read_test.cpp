/*
 * Checks the reading side of the settings file: text values, whole numbers, the stored language,
 * and a lookup in text already in memory. The parameterised tests write a small conn.ini for each
 * row, read one key through SettingsFile and compare the result. A missing file, section or key
 * gives the caller's default and no error. Each test makes its own scratch folder, so no case sees
 * the file of another.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "settings/language.h"
#include "settings/settings_file.h"
#include "tests/settings/settings_test_files.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

using testing::ScratchFolder;
using testing::WriteBytes;

// Longer than the values in the cases that use it, so those cases show the parsing rules alone,
// without a cut.
constexpr std::size_t kRoomy = 256;

// One file text and the value read from it. The capacity counts one place more than the text may
// fill: 20 allows 19 characters.
struct TextReadCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file at all
  const char* section;
  const char* key;
  std::size_t capacity;
  std::string expected;
};

class SettingsFileTextRead : public ::testing::TestWithParam<TextReadCase> {};

TEST_P(SettingsFileTextRead, FindsTheValueByTheFileRules) {
  const TextReadCase& c = GetParam();
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  // Without a text no file is written, which keeps a missing file apart from an empty one.
  if (c.file) WriteBytes(path, *c.file);

  EXPECT_EQ(SettingsFile(path).ReadText(c.section, c.key, "fallback", c.capacity), c.expected);
}

// Longer than the 99 characters that a capacity of 100 leaves, so the same value can show both the
// cut and the uncut read.
const std::string kLongDynamicPassword(108, 'Q');

// Where names repeat, the first one decides: a second [Server] is not searched even when the first
// lacks the key. An empty value is still a value and does not give the default. Quotes go only as
// a matching pair, and before the cut, so "abcdef" in quotes with capacity 4 gives abc. The
// default is cut in the same way: "fallback" with capacity 5 becomes "fall". Capacities 0 and 1
// both leave an empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTextRead,
    ::testing::Values(
        TextReadCase{"MissingFile", std::nullopt, "Server", "IP", kRoomy, "fallback"},
        TextReadCase{"MissingKey", "[Server]\nport=21\n", "Server", "IP", kRoomy, "fallback"},
        TextReadCase{"MissingSection", "[Language]\nIP=1.2.3.4\n", "Server", "IP", kRoomy,
                     "fallback"},
        TextReadCase{"SectionAndKeyInOtherCase", "[sErVeR]\nip=1.2.3.4\n", "Server", "IP", kRoomy,
                     "1.2.3.4"},
        TextReadCase{"BlanksAroundNamesAndValue", "  [ Server ]\t\n \t IP \t=  1.2.3.4 \t\n",
                     "Server", "IP", kRoomy, "1.2.3.4"},
        TextReadCase{"InnerBlanksKept", "[Server]\nIP=a  b\n", "Server", "IP", kRoomy, "a  b"},
        TextReadCase{"CrlfLines", "[Server]\r\nIP=1.2.3.4\r\nport=21\r\n", "Server", "IP", kRoomy,
                     "1.2.3.4"},
        TextReadCase{"NoFinalLineEnd", "[Server]\nIP=1.2.3.4", "Server", "IP", kRoomy, "1.2.3.4"},
        TextReadCase{"FirstKeyWins", "[Server]\nIP=first\nip=second\n", "Server", "IP", kRoomy,
                     "first"},
        TextReadCase{"FirstSectionWins", "[Server]\nIP=first\n[SERVER]\nIP=second\n", "Server",
                     "IP", kRoomy, "first"},
        TextReadCase{"RepeatedSectionIsNotSearched", "[Server]\nport=21\n[Server]\nIP=second\n",
                     "Server", "IP", kRoomy, "fallback"},
        TextReadCase{"KeyBeforeAnySectionBelongsToNone", "IP=loose\n[Server]\nport=21\n", "Server",
                     "IP", kRoomy, "fallback"},
        TextReadCase{"KeyOfAnotherSection", "[Language]\nIP=1.2.3.4\n[Server]\n", "Server", "IP",
                     kRoomy, "fallback"},
        TextReadCase{"CommentIsNoKey", "[Server]\n;IP=1.2.3.4\n", "Server", "IP", kRoomy,
                     "fallback"},
        TextReadCase{"LineWithoutEqualsIsNoKey", "[Server]\nIP\n", "Server", "IP", kRoomy,
                     "fallback"},
        TextReadCase{"EmptyValueIsAValue", "[Server]\nIP=\n", "Server", "IP", kRoomy, ""},
        TextReadCase{"EqualsInsideValue", "[Server]\nIP=a=b\n", "Server", "IP", kRoomy, "a=b"},
        TextReadCase{"DoubleQuotesRemoved", "[Server]\nIP=\" spaced \"\n", "Server", "IP", kRoomy,
                     " spaced "},
        TextReadCase{"SingleQuotesRemoved", "[Server]\nIP='x'\n", "Server", "IP", kRoomy, "x"},
        TextReadCase{"UnpairedQuotesKept", "[Server]\nIP=\"x'\n", "Server", "IP", kRoomy, "\"x'"},
        TextReadCase{"LoneQuoteKept", "[Server]\nIP=\"\n", "Server", "IP", kRoomy, "\""},
        TextReadCase{"ByteOrderMarkBeforeFirstSection", "\xEF\xBB\xBF[Server]\nIP=1.2.3.4\n",
                     "Server", "IP", kRoomy, "1.2.3.4"},
        TextReadCase{"AddressCutToNineteen", "[Server]\nIP=123.123.123.123xxxxxx\n", "Server", "IP",
                     20, "123.123.123.123xxxx"},
        TextReadCase{"DynamicPasswordCutToNinetyNine",
                     "[Server]\ndynamicpw=" + kLongDynamicPassword + "\n", "Server", "dynamicpw",
                     100, std::string(99, 'Q')},
        TextReadCase{"QuotesGoBeforeTheCut", "[Server]\nIP=\"abcdef\"\n", "Server", "IP", 4, "abc"},
        TextReadCase{"CapacityOne", "[Server]\nIP=abc\n", "Server", "IP", 1, ""},
        TextReadCase{"CapacityZero", "[Server]\nIP=abc\n", "Server", "IP", 0, ""},
        TextReadCase{"DefaultIsCutToo", std::nullopt, "Server", "IP", 5, "fall"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFileRead, UncutTextKeepsLongValues) {
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  WriteBytes(path, "[Server]\ndynamicpw=" + kLongDynamicPassword + "\n");
  // Without a capacity nothing is cut, and the full 108 characters come back.
  EXPECT_EQ(SettingsFile(path).ReadText("Server", "dynamicpw", ""), kLongDynamicPassword);
  EXPECT_EQ(SettingsFile(path).ReadText("Server", "IP", "fallback"), "fallback");
}

struct IntReadCase {
  const char* name;
  std::optional<std::string> value;  // nothing: key absent
  unsigned expected;
};

class SettingsFileIntRead : public ::testing::TestWithParam<IntReadCase> {};

TEST_P(SettingsFileIntRead, ReadsTheLeadingDecimalNumber) {
  const IntReadCase& c = GetParam();
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  // The type line after the port shows that an empty port does not pick up the number of the next
  // line. An absent value leaves the section header alone.
  WriteBytes(path, c.value ? "[Server]\r\nport=" + *c.value + "\r\ntype=3\r\n" : "[Server]\r\n");

  // The names are asked for in another case than the file has them, so each row also shows that
  // case does not matter when reading numbers.
  EXPECT_EQ(SettingsFile(path).ReadInt("server", "PORT", 21), c.expected);
}

// An absent or empty value gives the default 21, but text that does not begin with a digit gives
// 0, signs included. Reading stops at the first character that is no digit, so "12abc" is 12, and
// "0021" is decimal 21, not octal 17. Numbers that are too large stay at UINT_MAX instead of
// wrapping round, where 4294967296 would become 0. The forty nines would overflow 64 bits as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileIntRead,
    ::testing::Values(IntReadCase{"Plain", "2121", 2121}, IntReadCase{"Absent", std::nullopt, 21},
                      IntReadCase{"Empty", "", 21}, IntReadCase{"QuotedEmpty", "\"\"", 21},
                      IntReadCase{"Zero", "0", 0}, IntReadCase{"LeadingZeros", "0021", 21},
                      IntReadCase{"NotANumber", "abc", 0}, IntReadCase{"Negative", "-5", 0},
                      IntReadCase{"PlusSign", "+5", 0}, IntReadCase{"TrailingText", "12abc", 12},
                      IntReadCase{"Blanks", "  7\t", 7}, IntReadCase{"Quoted", "\"8\"", 8},
                      IntReadCase{"Largest", "4294967295", UINT_MAX},
                      IntReadCase{"OneTooLarge", "4294967296", UINT_MAX},
                      IntReadCase{"FarTooLarge", "99999999999", UINT_MAX},
                      IntReadCase{"Huge", std::string(40, '9'), UINT_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFileRead, EachKeyFallsBackOnItsOwn) {
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  WriteBytes(path, "[Server]\ntype=3\n");
  const SettingsFile settings(path);
  // The port is missing from a section that exists, and LanguageType below from a section that
  // does not; neither disturbs the type that is there.
  EXPECT_EQ(settings.ReadInt("Server", "port", 21), 21u);
  EXPECT_EQ(settings.ReadInt("Server", "type", 0), 3u);
  EXPECT_EQ(settings.ReadInt("Language", "LanguageType", 0), 0u);
}

// The login opens in this language, and a problem found before it is told in it.
TEST(SettingsFileRead, StoredLanguageIsEnglishOnlyForOne) {
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  // This has to come before the loop, which writes the file.
  EXPECT_EQ(StoredLanguage(SettingsFile(path)), kChinese);  // no file
  const std::pair<const char*, Language> cases[] = {
      {"[Language]\nLanguageType=1\n", kEnglish}, {"[language]\r\nlanguagetype=1\r\n", kEnglish},
      {"[Language]\nLanguageType=0\n", kChinese}, {"[Language]\nLanguageType=5\n", kChinese},
      {"[Language]\nLanguageType=\n", kChinese},  {"[Server]\nport=21\n", kChinese},
  };
  for (const auto& [text, language] : cases) {
    SCOPED_TRACE(text);
    WriteBytes(path, text);
    // A new SettingsFile is made after each write, so the result does not depend on whether an
    // object keeps the text it has read.
    EXPECT_EQ(StoredLanguage(SettingsFile(path)), language);
  }
}

// A path that exists but cannot be read as a file is treated like a missing one: the defaults come
// back and nothing is thrown.
TEST(SettingsFileRead, FolderInPlaceOfTheFileGivesDefaults) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "conn.ini");
  const SettingsFile settings(folder / "conn.ini");
  EXPECT_EQ(settings.ReadInt("Server", "port", 21), 21u);
  EXPECT_EQ(settings.ReadText("Server", "IP", "x", 20), "x");
}

TEST(SettingsFileRead, FindsValuesInGivenText) {
  const std::string text = "[A]\nk=1\n[B]\nk = 'two' \n";
  // The key also stands in [A] with another value, so the section must be respected. Blanks and
  // quotes are removed here too, and names match in either case.
  EXPECT_EQ(FindSettingsValue(text, "b", "K"), "two");
  // A missing section or key gives an empty optional, so a caller can tell it from a key whose
  // value is empty.
  EXPECT_EQ(FindSettingsValue(text, "C", "k"), std::nullopt);
  EXPECT_EQ(FindSettingsValue(text, "A", "j"), std::nullopt);
}

}  // namespace
}  // namespace ulvek
