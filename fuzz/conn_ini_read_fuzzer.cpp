// Reading conn.ini: any file text, every key the programs read.

#include <array>
#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/settings_file.h"

namespace {

namespace keys = ulvek::settings_keys;

// One setting's names, and the same names in other letter case. The two spellings may differ in
// case only, or the fuzzer would compare two different settings.
struct Key {
  std::string_view section;
  std::string_view key;
  std::string_view sectionOtherCase;
  std::string_view keyOtherCase;
};

// The count is part of the type: one entry too many fails to compile, one too few leaves an entry
// with empty names that is looked up as well.
constexpr std::array<Key, 8> kKeys{{
    {keys::kLanguageSection, keys::kLanguageType, "LANGUAGE", "languagetype"},
    {keys::kServerSection, keys::kPort, "server", "PORT"},
    {keys::kServerSection, keys::kIp, "SERVER", "ip"},
    {keys::kServerSection, keys::kType, "sErVeR", "Type"},
    {keys::kServerSection, keys::kActivateType, "server", "ACTIVATETYPE"},
    {keys::kServerSection, keys::kResetType, "Server", "ResetType"},
    {keys::kServerSection, keys::kDynamicPassword, "SERVER", "DynamicPW"},
    {keys::kServerSection, keys::kUseDynamicPassword, "server", "UseDynamicPw"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = ulvek::fuzz::AsText(data, size);
  for (const Key& key : kKeys) {
    const auto value = ulvek::FindSettingsValue(text, key.section, key.key);
    // Names match without regard to letter case.
    FUZZ_REQUIRE(value == ulvek::FindSettingsValue(text, key.sectionOtherCase, key.keyOtherCase),
                 text);
    // Skipped only after the comparison, so both spellings must also agree that a key is absent.
    if (!value) continue;
    // A value is one line's text, without the blanks around it.
    FUZZ_REQUIRE(value->find('\n') == std::string::npos, text);
    FUZZ_REQUIRE(value->size() <= text.size(), text);
    const unsigned number = ulvek::SettingsIntValue(*value);
    // A number other than 0 needs a leading digit, so "x7" must give 0. Testing for 0 first also
    // keeps front() away from an empty value that reads as 0.
    FUZZ_REQUIRE(number == 0 || (value->front() >= '0' && value->front() <= '9'), text);
  }
  return 0;
}
