#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/language.h"

namespace ulvek {

// Values fixed per installation that must never appear in source, logs or dialogs: the operator
// account, the dispenser service accounts, the dynamic-password key and the package factor.
// They come from one INI file that the programs only read (see deploy.example.ini):
//
//   [Operator]   user (4 decimal digits), password_hash (from ulvek-hash-password)
//   [Dispenser]  first_service_user (9 ASCII letters), second_service_user (11 ASCII letters),
//                password_a (6 ASCII characters), password_b (12), password_c (13)
//   [Protection] dynamic_password_key (16 ASCII characters), package_factor (decimal integer)
struct DeploySettings {
  std::string operatorUser;
  std::string operatorPasswordHash;  // the encoded salted hash, never the password
  std::string firstServiceUser;
  std::string secondServiceUser;
  std::string passwordA;
  std::string passwordB;
  std::string passwordC;
  std::string dynamicPasswordKey;
  unsigned packageFactor = 0;
};

struct DeployLoadResult {
  std::optional<DeploySettings> settings;
  // When `settings` is empty: what is wrong, naming the file, the key and the problem, never a
  // secret value.
  std::string error;
};

// Reads and checks the deployment file. A missing or unreadable file, a missing key or a value of
// the wrong form is an error, told in `language`.
DeployLoadResult LoadDeploySettings(const std::filesystem::path& path,
                                    Language language = kEnglish);

// Checks the text of a deployment file; `fileName` only names it in the error.
DeployLoadResult ParseDeploySettings(std::string_view text, std::string_view fileName,
                                     Language language = kEnglish);

// The path fixed at build time (ULVEK_DEPLOY_FILE); when none was set, DeployPathFor the folder of
// the running executable and the working folder.
std::filesystem::path DefaultDeployPath();

// "deploy.ini" beside the programs when it is there (in an installation under Program Files only
// administrators can change that folder), else the working folder's when that one is there (an
// installation keeps the technician's files in a working folder of their own), else the one
// beside the programs, to be named as missing.
std::filesystem::path DeployPathFor(const std::filesystem::path& programFolder,
                                    const std::filesystem::path& workingFolder);

// The operator account check of the login: the user name compared exactly, the password against
// the stored hash; both in constant time with respect to the typed texts.
bool CheckOperatorAccount(const DeploySettings& settings, std::string_view user,
                          std::string_view password);

}  // namespace ulvek
