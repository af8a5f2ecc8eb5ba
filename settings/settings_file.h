#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/language.h"

namespace ulvek {

// The settings file "conn.ini": an initialization file of "[section]" lines and "key=value" lines.
// Every call is a complete open-read-or-write-close of the file; nothing is cached.
//  - Section and key names match without regard to ASCII letter case; blanks around names and
//    values are not part of them. The first matching section and key win.
//  - Values are text, UTF-8 in the program and in the system's code page in the file (on
//    Windows the ANSI code page, as the file has always been written there; UTF-8 elsewhere).
//  - Reads accept LF and CRLF files. A missing or unreadable file gives every read its default.
//  - A write replaces the value in place and keeps every other line as it was (comments, unknown
//    keys, order, blank lines, line-end style); it creates the file and the section when missing.
//    It writes a temporary file beside the original and renames it over, so a failed write loses
//    at most this one change and never damages the file.
class SettingsFile {
 public:
  // The fixed path the programs use.
  static constexpr std::string_view kDefaultPath = "./conn.ini";

  explicit SettingsFile(std::filesystem::path path = std::filesystem::path(kDefaultPath));

  // The decimal number the value begins with; `defaultValue` when the key is absent or its value
  // is empty; 0 for a value below zero or one that does not begin with a digit. Numbers too large
  // for 32 bits saturate.
  unsigned ReadInt(std::string_view section, std::string_view key, unsigned defaultValue) const;

  // The value, cut to `capacity - 1` bytes (capacity 0 gives empty text); `defaultValue` (cut the
  // same way) when the key is absent. A value enclosed in one pair of double (or single) quotes
  // loses them.
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::size_t capacity) const;

  // The whole value, uncut.
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view defaultValue) const;

  // Writes `key=value` into `section`. Returns false when the file could not be written, or the
  // value has a character the system's code page lacks; callers that follow the settings rules
  // ignore it (the change is lost, nothing else).
  bool WriteText(std::string_view section, std::string_view key, std::string_view value);

  // Integers are written as plain decimal text.
  bool WriteInt(std::string_view section, std::string_view key, long long value);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The value of `key` in `section` of a settings file's text, read by the rules above (quotes
// removed, uncut); nothing when the section or the key is absent. For other files of this form.
std::optional<std::string> FindSettingsValue(std::string_view fileText, std::string_view section,
                                             std::string_view key);

// A value as ReadInt reads it: the decimal number it begins with, saturating at 32 bits; 0 when it
// does not begin with a digit.
unsigned SettingsIntValue(std::string_view value);

// `fileText` with `key=value` set in `section` by the write rules above, every other byte kept;
// nothing when a name or the value is refused (empty name, a line break or NUL anywhere, "]" or "="
// in a name, a key starting with ";" or "[").
std::optional<std::string> SettingsTextWithValue(std::string_view fileText,
                                                 std::string_view section, std::string_view key,
                                                 std::string_view value);

// Section and key names of conn.ini.
namespace settings_keys {
inline constexpr std::string_view kLanguageSection = "Language";
inline constexpr std::string_view kLanguageType = "LanguageType";
inline constexpr std::string_view kServerSection = "Server";
inline constexpr std::string_view kPort = "port";
inline constexpr std::string_view kIp = "IP";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kActivateType = "activatetype";
inline constexpr std::string_view kResetType = "resettype";
inline constexpr std::string_view kDynamicPassword = "dynamicpw";
inline constexpr std::string_view kUseDynamicPassword = "usedynamicpw";
}  // namespace settings_keys

// The interface language the settings name ("LanguageType"): English for 1, Chinese for anything
// else, a missing key or file included.
Language StoredLanguage(const SettingsFile& settings);

}  // namespace ulvek
