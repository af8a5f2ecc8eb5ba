#include "settings/settings_file.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_links.h"
#include "platform/settings_storage.h"
#include "platform/system_text.h"
#include "settings/language.h"

namespace ulvek {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The file's text, split into lines.

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// ASCII only: names in other bytes match exactly, whatever code page they are in.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

enum class LineKind { kBlank, kSection, kKey, kOther };

struct Line {
  std::size_t begin = 0;       // first byte of the line
  std::size_t contentEnd = 0;  // where the line end ("\n" or "\r\n") starts
  std::size_t end = 0;         // one past the line end
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t position = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
  while (position < text.size()) {
    Line line;
    line.begin = position;
    const auto newline = text.find('\n', position);
    if (newline == std::string_view::npos) {
      line.contentEnd = line.end = text.size();
    } else {
      line.end = newline + 1;
      line.contentEnd = (newline > position && text[newline - 1] == '\r') ? newline - 1 : newline;
    }
    const auto content = Trim(text.substr(line.begin, line.contentEnd - line.begin));
    if (content.empty()) {
      line.kind = LineKind::kBlank;
    } else if (content.front() == '[') {
      const auto close = content.find(']');
      if (close != std::string_view::npos) {
        line.kind = LineKind::kSection;
        line.name = Trim(content.substr(1, close - 1));
      }
    } else if (content.front() != ';') {
      const auto equals = content.find('=');
      if (equals != std::string_view::npos) {
        line.kind = LineKind::kKey;
        line.name = Trim(content.substr(0, equals));
        line.value = Trim(content.substr(equals + 1));
      }
    }
    lines.push_back(line);
    position = line.end;
  }
  return lines;
}

// Where a section and one of its keys sit among the lines.
struct Location {
  std::optional<std::size_t> sectionLine;
  std::size_t sectionEnd = 0;  // index of the line after the section's last line
  std::optional<std::size_t> keyLine;
};

Location Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location location;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == LineKind::kSection && EqualsIgnoringCase(lines[i].name, section)) {
      location.sectionLine = i;
      break;
    }
  }
  if (!location.sectionLine) return location;
  std::size_t i = *location.sectionLine + 1;
  for (; i < lines.size() && lines[i].kind != LineKind::kSection; ++i) {
    if (!location.keyLine && lines[i].kind == LineKind::kKey &&
        EqualsIgnoringCase(lines[i].name, key)) {
      location.keyLine = i;
    }
  }
  location.sectionEnd = i;
  return location;
}

// A value wrapped in one pair of matching quotes is read without them.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Reading the file.

enum class ReadStatus { kRead, kAbsent, kUnreadable };

struct FileText {
  ReadStatus status = ReadStatus::kAbsent;
  std::string bytes;
};

FileText ReadFileText(const fs::path& path) {
  FileText result;
  std::error_code error;
  const auto status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return result;
  if (error || status.type() == fs::file_type::directory) {
    result.status = ReadStatus::kUnreadable;
    return result;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    result.status = ReadStatus::kUnreadable;
    return result;
  }
  result.bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  result.status = stream.bad() ? ReadStatus::kUnreadable : ReadStatus::kRead;
  return result;
}

std::optional<std::string> LookUp(const fs::path& path, std::string_view section,
                                  std::string_view key) {
  const FileText file = ReadFileText(path);
  if (file.status != ReadStatus::kRead) return std::nullopt;
  return FindSettingsValue(file.bytes, section, key);
}

std::string CutToCapacity(std::string_view text, std::size_t capacity) {
  if (capacity == 0) return {};
  return std::string(text.substr(0, capacity - 1));
}

// ---------------------------------------------------------------------------------------------
// Changing the text.

// The file keeps the line-end style of its first line end.
std::string_view LineEndOf(std::string_view text) {
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return platform::NewFileLineEnd();
  return (newline > 0 && text[newline - 1] == '\r') ? "\r\n" : "\n";
}

bool IsUsableName(std::string_view name) {
  if (Trim(name).empty()) return false;
  return name.find_first_of(std::string_view("]=\r\n\0", 5)) == std::string_view::npos;
}

// A line break in any part would let the caller add lines of its own to the file.
bool IsWritable(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsUsableName(section) || !IsUsableName(key)) return false;
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  key = Trim(key);
  return key.front() != ';' && key.front() != '[';
}

// `text` with `key=value` set in `section`; every other byte is kept.
std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::vector<Line> lines = SplitLines(text);
  const Location location = Locate(lines, section, key);
  const std::string_view lineEnd = LineEndOf(text);
  std::string result;
  result.reserve(text.size() + section.size() + key.size() + value.size() + 8);

  if (location.keyLine) {
    const Line& line = lines[*location.keyLine];
    result.append(text.substr(0, line.begin));
    result.append(line.name).append("=").append(value);
    result.append(text.substr(line.contentEnd));
    return result;
  }

  const std::string keyLine = std::string(key) + "=" + std::string(value);
  if (location.sectionLine) {
    // After the section's last non-blank line; the header itself when the section is empty.
    std::size_t last = location.sectionEnd - 1;
    while (last > *location.sectionLine && lines[last].kind == LineKind::kBlank) --last;
    const Line& anchor = lines[last];
    result.append(text.substr(0, anchor.end));
    if (anchor.end == anchor.contentEnd) result.append(lineEnd);
    result.append(keyLine).append(lineEnd);
    result.append(text.substr(anchor.end));
    return result;
  }

  result.append(text);
  if (!result.empty() && result.back() != '\n') result.append(lineEnd);
  result.append("[").append(section).append("]").append(lineEnd);
  result.append(keyLine).append(lineEnd);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Replacing the file: a temporary file beside it, flushed to disk, renamed over it.

// One lock for the read-modify-write of every settings file in the process: the connect worker
// and the interface thread write different keys of the same file.
std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// The file a write lands in: through a link to the file it names, so the link stays.
fs::path WriteTarget(const fs::path& path) {
  if (platform::IsLink(path)) {
    fs::path resolved = platform::LinkDestination(path);
    if (!resolved.empty()) return resolved;
  }
  return path;
}

}  // namespace

std::optional<std::string> FindSettingsValue(std::string_view fileText, std::string_view section,
                                             std::string_view key) {
  const std::vector<Line> lines = SplitLines(fileText);
  const Location location = Locate(lines, Trim(section), Trim(key));
  if (!location.keyLine) return std::nullopt;
  return std::string(Unquote(lines[*location.keyLine].value));
}

unsigned SettingsIntValue(std::string_view value) {
  unsigned long long number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') break;
    number = std::min<unsigned long long>(number * 10 + static_cast<unsigned>(c - '0'), UINT_MAX);
  }
  // A leading minus sign, like any other non-digit, leaves 0.
  return static_cast<unsigned>(number);
}

std::optional<std::string> SettingsTextWithValue(std::string_view fileText,
                                                 std::string_view section, std::string_view key,
                                                 std::string_view value) {
  if (!IsWritable(section, key, value)) return std::nullopt;
  return WithValue(fileText, Trim(section), Trim(key), value);
}

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

unsigned SettingsFile::ReadInt(std::string_view section, std::string_view key,
                               unsigned defaultValue) const {
  const auto value = LookUp(path_, section, key);
  if (!value || value->empty()) return defaultValue;
  return SettingsIntValue(*value);
}

std::string SettingsFile::ReadText(std::string_view section, std::string_view key,
                                   std::string_view defaultValue, std::size_t capacity) const {
  const auto value = LookUp(path_, section, key);
  // The capacity counts the file's own bytes, before they become UTF-8.
  return value ? platform::FromSystemCodePage(CutToCapacity(*value, capacity))
               : CutToCapacity(defaultValue, capacity);
}

std::string SettingsFile::ReadText(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
  const auto value = LookUp(path_, section, key);
  return value ? platform::FromSystemCodePage(*value) : std::string(defaultValue);
}

bool SettingsFile::WriteText(std::string_view section, std::string_view key,
                             std::string_view utf8Value) {
  // A value the system's code page cannot spell would be stored as something else: refused.
  const std::optional<std::string> stored = platform::ToSystemCodePage(utf8Value);
  if (!stored) return false;
  const std::string_view value = *stored;
  if (!IsWritable(section, key, value)) return false;
  const std::lock_guard<std::mutex> guard(WriteLock());
  const fs::path target = WriteTarget(path_);
  const FileText file = ReadFileText(target);
  // An existing file that cannot be read must not be replaced by one holding only this key.
  if (file.status == ReadStatus::kUnreadable) return false;
  const std::string updated = WithValue(file.bytes, Trim(section), Trim(key), value);
  if (file.status == ReadStatus::kRead && updated == file.bytes) return true;
  return platform::ReplaceFileContents(target, updated, file.status == ReadStatus::kRead);
}

bool SettingsFile::WriteInt(std::string_view section, std::string_view key, long long value) {
  return WriteText(section, key, std::to_string(value));
}

Language StoredLanguage(const SettingsFile& settings) {
  return LanguageOfNumber(
      settings.ReadInt(settings_keys::kLanguageSection, settings_keys::kLanguageType, 0));
}

}  // namespace ulvek
