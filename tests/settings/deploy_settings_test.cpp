/*
 * Checks how deployment settings are loaded from an ini file, where that file is looked for, and
 * how an operator's login is compared with them. The loading tests read the example file, write a
 * copy with one key's line changed, or write a short file of their own, then look at the settings
 * or at the error text. The login tests use no file and fill a settings object directly. Outside
 * Windows, a last test checks which permission bits make the file count as readable by others.
 */
#include "settings/deploy_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypto/password_hash.h"
#include "platform/file_access.h"
#include "settings/settings_file.h"
#include "tests/settings/settings_test_files.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// The valid baseline for the wrong-form cases. It must load without a problem itself, because
// those cases expect an error text that holds their one problem and nothing else.
const fs::path kExampleFile = fs::path(ULVEK_SOURCE_DIR) / "deploy.example.ini";

TEST(DeploySettingsLoad, ExampleFileLoads) {
  const DeployLoadResult loaded = LoadDeploySettings(kExampleFile);
  ASSERT_TRUE(loaded.settings.has_value()) << loaded.error;
  EXPECT_EQ(loaded.error, "");

  // Every member is filled from its own key.
  const std::string text = ReadBytes(kExampleFile);
  // The expected values are looked up in the file instead of being written here, so the example's
  // values can change without touching this test.
  const DeploySettings& s = *loaded.settings;
  EXPECT_EQ(s.operatorUser, FindSettingsValue(text, "Operator", "user"));
  EXPECT_EQ(s.operatorPasswordHash, FindSettingsValue(text, "Operator", "password_hash"));
  EXPECT_EQ(s.firstServiceUser, FindSettingsValue(text, "Dispenser", "first_service_user"));
  EXPECT_EQ(s.secondServiceUser, FindSettingsValue(text, "Dispenser", "second_service_user"));
  EXPECT_EQ(s.passwordA, FindSettingsValue(text, "Dispenser", "password_a"));
  EXPECT_EQ(s.passwordB, FindSettingsValue(text, "Dispenser", "password_b"));
  EXPECT_EQ(s.passwordC, FindSettingsValue(text, "Dispenser", "password_c"));
  EXPECT_EQ(s.dynamicPasswordKey, FindSettingsValue(text, "Protection", "dynamic_password_key"));
  // The factor is held as a number and is turned back into text for the comparison, so the example
  // has to write it without leading zeros.
  EXPECT_EQ(std::to_string(s.packageFactor),
            FindSettingsValue(text, "Protection", "package_factor"));
}

// Told before the login, in the language conn.ini names, with what to do about it.
TEST(DeploySettingsLoad, MissingFileIsNamedInEitherLanguage) {
  ScratchFolder folder;
  const auto path = folder / "deploy.ini";
  const std::string chinese = LoadDeploySettings(path, kChinese).error;
  const std::string english = LoadDeploySettings(path, kEnglish).error;
  EXPECT_EQ(chinese,
            "部署设置文件 " + path.string() +
                " 不存在。请把 deploy.example.ini 复制为 deploy.ini（放在程序旁或工作文件夹中），"
                "并填入本机安装的设置值。");
  EXPECT_EQ(english, "the deployment settings file " + path.string() +
                         " does not exist. Copy deploy.example.ini to deploy.ini (beside the "
                         "programs or in the working folder) and put this installation's values "
                         "in it.");
  // A folder now takes the file's name. The path exists but cannot be read as a file, which has to
  // give the other message. This must come after the two loads above, which need the path to be
  // absent.
  fs::create_directory(path);
  EXPECT_FALSE(LoadDeploySettings(path).settings.has_value());
  EXPECT_EQ(LoadDeploySettings(path, kEnglish).error,
            "cannot read deployment settings file " + path.string());
  EXPECT_EQ(LoadDeploySettings(path, kChinese).error, "无法读取部署设置文件 " + path.string());
}

TEST(DeploySettingsLoad, ProblemsWithKeysAreToldInChineseToo) {
  ScratchFolder folder;
  const auto path = folder / "deploy.ini";
  // One key is present in the wrong form and the others are absent, so a single load gives both
  // kinds of wording.
  WriteBytes(path, "[Operator]\nuser=1\n");
  const std::string error = LoadDeploySettings(path, kChinese).error;
  for (const char* problem :
       {"[Operator] user 必须是 4 位十进制数字", "[Operator] password_hash 缺失",
        "[Protection] package_factor 缺失"}) {
    EXPECT_NE(error.find(problem), std::string::npos) << problem << " not in: " << error;
  }
}

// One broken key and the end of the message it must cause; path, section and key are put in front
// by the test. The name also becomes part of the test's name, so it has to be unique and made of
// letters and digits.
struct WrongFormCase {
  const char* name;
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nothing: the key's line is removed
  const char* problem;
};

// Test names show the case's name rather than the bytes of the struct.
void PrintTo(const WrongFormCase& c, std::ostream* out) { *out << c.name; }

// The example file with one key's line replaced (or removed).
std::string ExampleWith(const std::string& key, const std::optional<std::string>& value) {
  std::string text = ReadBytes(kExampleFile);
  // The leading line feed ties the match to the start of a line. Without it, "user=" would also
  // match inside "first_service_user=". Sections are not looked at, so the first line with this
  // key is the one changed.
  const auto start = text.find("\n" + key + "=");
  // An empty text tells the caller that the example has no such key, so the wrong-form test can
  // stop with that reason instead of a puzzling load error.
  if (start == std::string::npos) return {};
  const auto end = text.find('\n', start + 1);
  // The count takes in the line's own line feed. With "\nuser=2468\n", start is 0 and end is 10,
  // so the ten characters from position 1 are replaced, and a removed key leaves no blank line. If
  // the last line has no line feed, end is npos and replace stops at the end of the text.
  text.replace(start + 1, end - start, value ? key + "=" + *value + "\n" : "");
  return text;
}

class DeploySettingsWrongForm : public ::testing::TestWithParam<WrongFormCase> {};

TEST_P(DeploySettingsWrongForm, NamesTheKeyNotTheValue) {
  const WrongFormCase& c = GetParam();
  ScratchFolder folder;
  const auto path = folder / "deploy.ini";
  const std::string text = ExampleWith(c.key, c.value);
  ASSERT_FALSE(text.empty()) << "no key " << c.key << " in the example file";
  WriteBytes(path, text);

  // No language is passed, and the expected texts of the cases rely on the messages then being in
  // English.
  const DeployLoadResult loaded = LoadDeploySettings(path);
  EXPECT_FALSE(loaded.settings.has_value());
  // Comparing the whole text also proves that one bad key gives one problem, with no follow-up
  // errors for the keys that are still right.
  EXPECT_EQ(loaded.error, path.string() + ": [" + c.section + "] " + c.key + " " + c.problem);
  // A missing value leaves nothing to search for, and an empty one would be found in any text. The
  // min below matters because the failed comparison above does not end the test: substr throws
  // when its start lies past the end of a shorter error text.
  if (c.value && !c.value->empty()) {
    // The scratch path itself may hold the value's characters ("0"); look only past it.
    const std::string afterPath =
        loaded.error.substr(std::min(loaded.error.size(), path.string().size()));
    EXPECT_EQ(afterPath.find(*c.value), std::string::npos) << loaded.error;
  }
}

// Many cases miss a limit by one: 8 letters where 9 are needed, 12 where 11 are, and 4294967296
// just above the largest 32-bit number. Others have the right length but wrong content, such as
// "24x8". PasswordANonAscii is six bytes long, so its length in bytes cannot be what rejects it.
// Its literal is split because C and D are hex digits and would otherwise be read as part of the
// \xA9 escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeploySettingsWrongForm,
    ::testing::Values(
        WrongFormCase{"UserTooLong", "Operator", "user", "24680", "must be 4 decimal digits"},
        WrongFormCase{"UserNotDigits", "Operator", "user", "24x8", "must be 4 decimal digits"},
        WrongFormCase{"UserEmpty", "Operator", "user", "", "must be 4 decimal digits"},
        WrongFormCase{"UserMissing", "Operator", "user", std::nullopt, "is missing"},
        WrongFormCase{"HashInClear", "Operator", "password_hash", "plain-text-password",
                      "must be a password hash made by ulvek-hash-password"},
        WrongFormCase{"HashCut", "Operator", "password_hash", "pbkdf2-sha256$200000$MZBz",
                      "must be a password hash made by ulvek-hash-password"},
        WrongFormCase{"FirstUserShort", "Dispenser", "first_service_user", "svcupdat",
                      "must be 9 ASCII letters"},
        WrongFormCase{"FirstUserDigit", "Dispenser", "first_service_user", "svcupdat3",
                      "must be 9 ASCII letters"},
        WrongFormCase{"SecondUserLong", "Dispenser", "second_service_user", "maintenances",
                      "must be 11 ASCII letters"},
        WrongFormCase{"SecondUserNonAscii", "Dispenser", "second_service_user",
                      "maintenanc\xC3\xA9", "must be 11 ASCII letters"},
        WrongFormCase{"PasswordAShort", "Dispenser", "password_a", "ab12C",
                      "must be 6 ASCII characters"},
        WrongFormCase{"PasswordANonAscii", "Dispenser", "password_a",
                      "ab\xC3\xA9"
                      "CD",
                      "must be 6 ASCII characters"},
        WrongFormCase{"PasswordBShort", "Dispenser", "password_b", "demoPassB-1",
                      "must be 12 ASCII characters"},
        WrongFormCase{"PasswordCLong", "Dispenser", "password_c", "demoPassC-0134",
                      "must be 13 ASCII characters"},
        WrongFormCase{"KeyShort", "Protection", "dynamic_password_key", "demo-dynpw-key1",
                      "must be 16 ASCII characters"},
        WrongFormCase{"KeyWithTab", "Protection", "dynamic_password_key", "demo-dyn\tpw-key16",
                      "must be 16 ASCII characters"},
        WrongFormCase{"FactorZero", "Protection", "package_factor", "0",
                      "must be a whole number from 1 to 4294967295"},
        WrongFormCase{"FactorTooLarge", "Protection", "package_factor", "4294967296",
                      "must be a whole number from 1 to 4294967295"},
        WrongFormCase{"FactorNegative", "Protection", "package_factor", "-131",
                      "must be a whole number from 1 to 4294967295"},
        WrongFormCase{"FactorWithText", "Protection", "package_factor", "131x",
                      "must be a whole number from 1 to 4294967295"},
        WrongFormCase{"FactorMissing", "Protection", "package_factor", std::nullopt, "is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeploySettingsLoad, ListsEveryProblem) {
  ScratchFolder folder;
  const auto path = folder / "deploy.ini";
  WriteBytes(path, "[Operator]\nuser=1\n");
  // Loading must go on after the first bad key, so that one run tells the operator about the
  // problems in each section at once.
  const std::string error = LoadDeploySettings(path).error;
  for (const char* key :
       {"[Operator] user must", "[Operator] password_hash is missing",
        "[Dispenser] first_service_user is missing", "[Protection] package_factor is missing"}) {
    EXPECT_NE(error.find(key), std::string::npos) << key << " not in: " << error;
  }
}

TEST(DeploySettingsLoad, LargestFactorAndQuotedPasswordAccepted) {
  ScratchFolder folder;
  const auto path = folder / "deploy.ini";
  // Quotes let a password begin or end with a blank, as in any settings file.
  std::string text = ExampleWith("package_factor", "4294967295");
  WriteBytes(path, text);
  // ExampleWith reads the example afresh, so this second file does not carry the large factor. The
  // value is eight characters with its quotes and six without them, which shows that the length is
  // checked after the quotes are removed. Unquoted, the blank would be trimmed and only five would
  // remain.
  text = ExampleWith("password_a", "\" ab12C\"");
  ASSERT_FALSE(text.empty());
  WriteBytes(folder / "quoted.ini", text);

  const auto largest = LoadDeploySettings(path);
  ASSERT_TRUE(largest.settings.has_value()) << largest.error;
  // The upper end of the accepted range; the FactorTooLarge case above is this number plus one.
  EXPECT_EQ(largest.settings->packageFactor, 4294967295u);
  const auto quoted = LoadDeploySettings(folder / "quoted.ini");
  ASSERT_TRUE(quoted.settings.has_value()) << quoted.error;
  EXPECT_EQ(quoted.settings->passwordA, " ab12C");
}

TEST(DeploySettingsPath, BesideTheExecutableUnlessFixedAtBuildTime) {
  // A path set by the build wins over the search beside the executable, so the two kinds of build
  // need different expectations.
  const std::string fixed = ULVEK_DEPLOY_FILE;
  if (!fixed.empty()) {
    EXPECT_EQ(DefaultDeployPath(), fs::path(fixed));
    return;
  }
  // This test program lies in the build folder's tests/settings.
  const fs::path path = DefaultDeployPath();
  EXPECT_EQ(path.filename(), "deploy.ini");
  // Compares the folders themselves and not their spelling, so a link or a differently written
  // path still passes. Moving this test program to another build folder means changing the
  // expected path here.
  EXPECT_TRUE(
      fs::equivalent(path.parent_path(), fs::path(ULVEK_BINARY_DIR) / "tests" / "settings"));
}

TEST(DeploySettingsPath, BesideTheProgramsFirstThenInTheWorkingFolder) {
  ScratchFolder folder;
  const fs::path programs = folder / "programs";
  const fs::path work = folder / "work";
  fs::create_directories(programs);
  fs::create_directories(work);
  // Neither: the place beside the programs is the one named as missing.
  EXPECT_EQ(DeployPathFor(programs, work), programs / "deploy.ini");
  // An empty file is enough: the choice depends on the file being there, not on its holding usable
  // settings.
  WriteBytes(work / "deploy.ini", "");
  EXPECT_EQ(DeployPathFor(programs, work), work / "deploy.ini");
  // The file in the working folder is still there, so this shows which place wins when both have
  // one.
  WriteBytes(programs / "deploy.ini", "");
  EXPECT_EQ(DeployPathFor(programs, work), programs / "deploy.ini");
}

// An account of the test's own, hashed cheaply, so that every case stays quick.
class OperatorAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.operatorUser = "4321";
    settings_.operatorPasswordHash = HashOperatorPassword("open sesame", 1000);
    // A fatal failure in SetUp keeps the test body from running. Otherwise a malformed hash would
    // show up only as a refused login.
    ASSERT_TRUE(IsOperatorPasswordHash(settings_.operatorPasswordHash));
  }
  DeploySettings settings_;
};

TEST_F(OperatorAccount, OnlyTheExactTextsPass) {
  struct Attempt {
    const char* user;
    const char* password;
    bool passes;
  };
  // The first attempt passes and the others must not. Blanks around the user or after the password
  // are not trimmed, a shorter or longer number such as "432" or "43210" is no match, and upper
  // and lower case count.
  for (const Attempt& a :
       {Attempt{"4321", "open sesame", true}, Attempt{"4321 ", "open sesame", false},
        Attempt{" 4321", "open sesame", false}, Attempt{"432", "open sesame", false},
        Attempt{"43210", "open sesame", false}, Attempt{"1234", "open sesame", false},
        Attempt{"4321", "open sesame ", false}, Attempt{"4321", "Open Sesame", false},
        Attempt{"4321", "", false}, Attempt{"", "", false}}) {
    EXPECT_EQ(CheckOperatorAccount(settings_, a.user, a.password), a.passes)
        << "'" << a.user << "' / '" << a.password << "'";
  }
}

TEST(OperatorAccountUnset, NothingPasses) {
  // Blank input against settings that nobody has filled must be refused, so the check cannot rest
  // on the two texts merely being equal.
  EXPECT_FALSE(CheckOperatorAccount(DeploySettings{}, "", ""));
}

#ifndef _WIN32
// The deployment file holds the key of the stored dynamic password: the programs warn at start
// when other accounts can read it (POSIX permission bits here; an access list on Windows).
TEST(DeployFileAccess, ReadableByOthersFollowsTheGroupAndOtherReadBits) {
  ScratchFolder folder;
  const auto path = folder / "deploy.ini";
  WriteBytes(path, "[Operator]\n");
  // Only the read bits of group and others count: 0640 and 0604 are readable, while 0620 and 0602
  // let others write but not read. The owner's bits never matter.
  const struct {
    unsigned mode;
    bool readable;
  } cases[] = {{0600, false}, {0400, false}, {0700, false}, {0640, true},
               {0604, true},  {0644, true},  {0620, false}, {0602, false}};
  for (const auto& c : cases) {
    // The trace prints the mode in decimal, so a failure at 0640 is shown as 416.
    SCOPED_TRACE(c.mode);
    // fs::perms uses the POSIX octal values, so the number can be cast as it is. By default the
    // call replaces the old bits, so no case inherits from the one before.
    fs::permissions(path, fs::perms(c.mode));
    EXPECT_EQ(platform::ReadableByOthers(path), c.readable);
  }
  // The answer has a third state: for a missing file it is neither true nor false, so a caller
  // must check that there is a value before reading it.
  EXPECT_EQ(platform::ReadableByOthers(folder / "missing.ini"), std::nullopt);
}
#endif

}  // namespace
}  // namespace ulvek
