// Writing conn.ini, then reading it back: the written key reads back as written, and every other
// key reads as it did before. Input: file text, section, key, value, another section and key,
// separated by NUL bytes.

#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/settings_file.h"

namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A value that reads back exactly as written: no blanks around it, not wrapped in quotes.
bool ReadsBackAsIs(std::string_view value) {
  if (Trim(value) != value) return false;
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = ulvek::fuzz::SplitInput(ulvek::fuzz::AsText(data, size), 6);
  const std::string_view text = parts[0], section = parts[1], key = parts[2], value = parts[3];
  const std::string_view otherSection = parts[4], otherKey = parts[5];

  const auto updated = ulvek::SettingsTextWithValue(text, section, key, value);
  if (!updated) {
    // Refused writes are those that could add lines or names of their own to the file.
    FUZZ_REQUIRE(Trim(section).empty() || Trim(key).empty() ||
                     section.find_first_of(std::string_view("]=\r\n\0", 5)) != section.npos ||
                     key.find_first_of(std::string_view("]=\r\n\0", 5)) != key.npos ||
                     value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos ||
                     Trim(key).front() == ';' || Trim(key).front() == '[',
                 section);
    return 0;
  }
  const auto readBack = ulvek::FindSettingsValue(*updated, section, key);
  FUZZ_REQUIRE(readBack.has_value(), *updated);
  if (ReadsBackAsIs(value)) FUZZ_REQUIRE(*readBack == value, *updated);

  // Writing again with the same value changes nothing.
  FUZZ_REQUIRE(ulvek::SettingsTextWithValue(*updated, section, key, value) == *updated, *updated);

  const bool sameKey = EqualsIgnoringCase(Trim(section), Trim(otherSection)) &&
                       EqualsIgnoringCase(Trim(key), Trim(otherKey));
  if (!sameKey) {
    FUZZ_REQUIRE(ulvek::FindSettingsValue(*updated, otherSection, otherKey) ==
                     ulvek::FindSettingsValue(text, otherSection, otherKey),
                 *updated);
  }
  return 0;
}
