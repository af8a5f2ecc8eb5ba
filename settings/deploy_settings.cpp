/*
 * Finds, reads and checks the deployment settings, and checks an operator login against them.
 * DefaultDeployPath chooses the path, LoadDeploySettings reads that file whole, and
 * ParseDeploySettings looks up each entry of the Fields table in the text and lets the entry's
 * accept function check and store the value. The caller gets either a complete DeploySettings or
 * an error text, so settings that reach CheckOperatorAccount this way hold a name and a hash that
 * passed their form checks.
 */
#include "settings/deploy_settings.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <vector>

#include "crypto/password_hash.h"
#include "platform/crypto_primitives.h"
#include "platform/process.h"
#include "settings/language.h"
#include "settings/settings_file.h"

namespace ulvek {

namespace {

namespace fs = std::filesystem;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Space counts as printable, but the lookup trims a value before it takes off quotes, so a space
// at either end survives only inside quotes. Bytes above 0x7E fail whether char is signed or not.
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

bool IsMadeOf(std::string_view text, std::size_t length, bool (*allowed)(char)) {
  return text.size() == length && std::all_of(text.begin(), text.end(), allowed);
}

// Takes digits alone, so a sign, a space or a hex prefix is refused. Leading zeros are accepted:
// "007" gives 7.
std::optional<unsigned> ParsePackageFactor(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the 64-bit number cannot overflow however long the text is.
    // 4294967295 passes; 4294967296 is refused at its last digit instead of wrapping to 0.
    if (number > 0xFFFFFFFFu) return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  return static_cast<unsigned>(number);
}

constexpr std::string_view kFileName = "deploy.ini";

// What the operator is told, in both languages like every other text.
constexpr Text kFileMissing = {
    "部署设置文件 ",
    "the deployment settings file ",
};
constexpr Text kFileMissingEnd = {
    " 不存在。请把 deploy.example.ini 复制为 deploy.ini（放在程序旁或工作文件夹中），"
    "并填入本机安装的设置值。",
    " does not exist. Copy deploy.example.ini to deploy.ini (beside the programs or in the "
    "working folder) and put this installation's values in it.",
};
constexpr Text kFileUnreadable = {"无法读取部署设置文件 ", "cannot read deployment settings file "};
constexpr Text kKeyMissing = {"缺失", "is missing"};

// One key of the file: where it lives, what form it must have, and where it goes.
struct Field {
  std::string_view section;
  std::string_view key;
  Text requirement;  // completes "[section] key ..."
  // Returns false and leaves the settings untouched when the value has the wrong form; the parser
  // then reports `requirement`.
  std::function<bool(const std::string&, DeploySettings&)> accept;
};

// Accepts a text value of the given form into a member.
std::function<bool(const std::string&, DeploySettings&)> TextOf(
    std::size_t length, bool (*allowed)(char), std::string DeploySettings::*member) {
  // Captures by copy, because the returned function lives on in the static table after these
  // parameters are gone.
  return [=](const std::string& value, DeploySettings& settings) {
    if (!IsMadeOf(value, length, allowed)) return false;
    settings.*member = value;
    return true;
  };
}

// Built once: the table never changes.
const std::vector<Field>& Fields() {
  // Problems are reported in the order of this table. A length or range stated in a message is
  // enforced separately by the entry's accept function, so the two must change together.
  static const std::vector<Field> fields = {
      {"Operator",
       "user",
       {"必须是 4 位十进制数字", "must be 4 decimal digits"},
       TextOf(4, IsDigit, &DeploySettings::operatorUser)},
      {"Operator",
       "password_hash",
       {"必须是 ulvek-hash-password 生成的密码散列",
        "must be a password hash made by ulvek-hash-password"},
       [](const std::string& value, DeploySettings& settings) {
         if (!IsOperatorPasswordHash(value)) return false;
         settings.operatorPasswordHash = value;
         return true;
       }},
      {"Dispenser",
       "first_service_user",
       {"必须是 9 个 ASCII 字母", "must be 9 ASCII letters"},
       TextOf(9, IsLetter, &DeploySettings::firstServiceUser)},
      {"Dispenser",
       "second_service_user",
       {"必须是 11 个 ASCII 字母", "must be 11 ASCII letters"},
       TextOf(11, IsLetter, &DeploySettings::secondServiceUser)},
      {"Dispenser",
       "password_a",
       {"必须是 6 个 ASCII 字符", "must be 6 ASCII characters"},
       TextOf(6, IsPrintable, &DeploySettings::passwordA)},
      {"Dispenser",
       "password_b",
       {"必须是 12 个 ASCII 字符", "must be 12 ASCII characters"},
       TextOf(12, IsPrintable, &DeploySettings::passwordB)},
      {"Dispenser",
       "password_c",
       {"必须是 13 个 ASCII 字符", "must be 13 ASCII characters"},
       TextOf(13, IsPrintable, &DeploySettings::passwordC)},
      {"Protection",
       "dynamic_password_key",
       {"必须是 16 个 ASCII 字符", "must be 16 ASCII characters"},
       TextOf(16, IsPrintable, &DeploySettings::dynamicPasswordKey)},
      {"Protection",
       "package_factor",
       {"必须是 1 到 4294967295 之间的整数", "must be a whole number from 1 to 4294967295"},
       [](const std::string& value, DeploySettings& settings) {
         const auto factor = ParsePackageFactor(value);
         if (!factor) return false;
         settings.packageFactor = *factor;
         return true;
       }},
  };
  return fields;
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  // Binary mode hands over the bytes as they are; the settings parser deals with CR LF line ends
  // and a UTF-8 byte order mark itself.
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (stream.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

DeployLoadResult LoadDeploySettings(const std::filesystem::path& path, Language language) {
  DeployLoadResult result;
  const auto text = ReadWholeFile(path);
  if (!text) {
    std::error_code error;
    // Missing only when the query succeeds and finds nothing. A directory at this path, or a query
    // that fails, gets the "cannot read" message, which does not tell the operator to copy the
    // example file.
    const bool missing = !fs::exists(path, error) && !error;
    result.error = missing ? std::string(Pick(kFileMissing, language)) + path.string() +
                                 std::string(Pick(kFileMissingEnd, language))
                           : std::string(Pick(kFileUnreadable, language)) + path.string();
    return result;
  }

  return ParseDeploySettings(*text, path.string(), language);
}

DeployLoadResult ParseDeploySettings(std::string_view text, std::string_view fileName,
                                     Language language) {
  DeployLoadResult result;
  // Every problem is listed at once, so that one pass over the file mends them all. The values
  // are secrets: messages name the key and the rule, never what the file holds.
  DeploySettings settings;
  std::vector<std::string> problems;
  for (const Field& field : Fields()) {
    const std::string where = std::string(fileName) + ": [" + std::string(field.section) + "] " +
                              std::string(field.key) + " ";
    // Section and key names match without regard to ASCII case, and the first of duplicate
    // sections or keys wins.
    const auto value = FindSettingsValue(text, field.section, field.key);
    if (!value) {
      problems.push_back(where + std::string(Pick(kKeyMissing, language)));
    } else if (!field.accept(*value, settings)) {
      problems.push_back(where + std::string(Pick(field.requirement, language)));
    }
  }

  if (!problems.empty()) {
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (i > 0) result.error += '\n';
      result.error += problems[i];
    }
    return result;
  }
  // Reached only without problems, so a partly filled settings object never leaves this function.
  result.settings = std::move(settings);
  return result;
}

std::filesystem::path DeployPathFor(const std::filesystem::path& programFolder,
                                    const std::filesystem::path& workingFolder) {
  fs::path besidePrograms = programFolder / kFileName;
  std::error_code error;
  // The error code overload does not throw on a failed query; such a failure counts as no file
  // here and the search goes on.
  if (fs::exists(besidePrograms, error)) return besidePrograms;
  fs::path inWorkingFolder = workingFolder / kFileName;
  if (fs::exists(inWorkingFolder, error)) return inWorkingFolder;
  return besidePrograms;
}

std::filesystem::path DefaultDeployPath() {
  constexpr std::string_view kFixedPath = ULVEK_DEPLOY_FILE;
  // A path fixed at build time wins without a check that the file exists, so a wrong one shows up
  // as a load error, not as a fallback to the folders.
  if (!kFixedPath.empty()) return fs::path(std::string(kFixedPath));
  const fs::path executable = platform::RunningExecutable();
  // With no executable folder to search, the bare name is left to resolve against the current
  // folder.
  if (executable.empty()) return fs::path(kFileName);
  std::error_code error;
  fs::path workingFolder = fs::current_path(error);
  if (error) workingFolder = ".";
  return DeployPathFor(executable.parent_path(), workingFolder);
}

bool CheckOperatorAccount(const DeploySettings& settings, std::string_view user,
                          std::string_view password) {
  // The typed name is compared over the stored name's length whatever its own length, and the
  // password is checked even when the name is wrong, so the time taken tells nothing.
  const std::string& expected = settings.operatorUser;
  // Zero padding keeps the comparison in bounds for a short name, and a long one is cut. For a
  // stored "1234", a typed "12345" matches on these four bytes and is refused only by sameLength.
  std::string typed(expected.size(), '\0');
  std::copy_n(user.begin(), std::min(user.size(), typed.size()), typed.begin());
  const bool sameBytes =
      platform::SameBytesInConstantTime(typed.data(), expected.data(), expected.size());
  const bool sameLength = user.size() == expected.size();
  platform::SecureErase(typed.data(), typed.size());
  const bool passwordMatches = VerifyOperatorPassword(password, settings.operatorPasswordHash);
  // The password check has its own statement and & does not short-circuit; folding the call into
  // an && chain would skip it for a wrong name.
  return sameBytes & sameLength & passwordMatches;
}

}  // namespace ulvek
