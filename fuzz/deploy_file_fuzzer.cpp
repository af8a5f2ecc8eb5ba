// The deployment file: any text. An accepted file holds values of the documented forms, and the
// same values written out again are accepted as the same settings.

#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/deploy_settings.h"

namespace {

// The length is exact, not a maximum. It also rules out the empty text, for which all_of alone
// would be true.
bool AllOf(const std::string& text, size_t length, bool (*allowed)(char)) {
  return text.size() == length && std::all_of(text.begin(), text.end(), allowed);
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Space counts as printable. Bytes from 0x80 up fail whether char is signed (negative, below 0x20)
// or unsigned (above 0x7E).
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

// Writes each field that Same compares. A new setting has to be added to both: left out here, it
// is lost before the second parse; left out of Same, a change to it goes unnoticed.
std::string Written(const ulvek::DeploySettings& s) {
  return "[Operator]\nuser=" + s.operatorUser + "\npassword_hash=" + s.operatorPasswordHash +
         "\n[Dispenser]\nfirst_service_user=" + s.firstServiceUser +
         "\nsecond_service_user=" + s.secondServiceUser + "\npassword_a=" + s.passwordA +
         "\npassword_b=" + s.passwordB + "\npassword_c=" + s.passwordC +
         "\n[Protection]\ndynamic_password_key=" + s.dynamicPasswordKey +
         "\npackage_factor=" + std::to_string(s.packageFactor) + "\n";
}

bool Same(const ulvek::DeploySettings& a, const ulvek::DeploySettings& b) {
  return a.operatorUser == b.operatorUser && a.operatorPasswordHash == b.operatorPasswordHash &&
         a.firstServiceUser == b.firstServiceUser && a.secondServiceUser == b.secondServiceUser &&
         a.passwordA == b.passwordA && a.passwordB == b.passwordB && a.passwordC == b.passwordC &&
         a.dynamicPasswordKey == b.dynamicPasswordKey && a.packageFactor == b.packageFactor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = ulvek::fuzz::AsText(data, size);
  const ulvek::DeployLoadResult result = ulvek::ParseDeploySettings(text, "deploy.ini");
  // Exactly one of the two is present: settings with an empty error, or no settings and an error
  // text.
  FUZZ_REQUIRE(result.settings.has_value() == result.error.empty(), text);
  if (!result.settings) {
    // Problems name the file, one per line.
    FUZZ_REQUIRE(result.error.starts_with("deploy.ini: ["), text);
    return 0;
  }
  const ulvek::DeploySettings& s = *result.settings;
  FUZZ_REQUIRE(AllOf(s.operatorUser, 4, IsDigit), text);
  FUZZ_REQUIRE(AllOf(s.firstServiceUser, 9, IsLetter), text);
  FUZZ_REQUIRE(AllOf(s.secondServiceUser, 11, IsLetter), text);
  // This form lets a password begin or end with a space or hold quotes, so the second parse below
  // also checks that such characters survive being written and read.
  FUZZ_REQUIRE(AllOf(s.passwordA, 6, IsPrintable), text);
  FUZZ_REQUIRE(AllOf(s.passwordB, 12, IsPrintable), text);
  FUZZ_REQUIRE(AllOf(s.passwordC, 13, IsPrintable), text);
  FUZZ_REQUIRE(AllOf(s.dynamicPasswordKey, 16, IsPrintable), text);
  FUZZ_REQUIRE(s.packageFactor != 0, text);

  // Parsing the rewritten text can fail in two ways: it is refused, or it is accepted with other
  // values. The has_value check must come first, because Same dereferences the settings.
  const ulvek::DeployLoadResult again = ulvek::ParseDeploySettings(Written(s), "deploy.ini");
  FUZZ_REQUIRE(again.settings.has_value(), Written(s));
  FUZZ_REQUIRE(Same(*again.settings, s), Written(s));
  return 0;
}
