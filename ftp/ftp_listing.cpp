/*
 * Turns the text of MLSD and LIST replies into FtpEntry values, and watches a FEAT reply for
 * machine-readable listing support. Both whole-listing functions share one loop that cuts the text
 * at LF and hands each line to a line parser; a LIST line is tried in the Unix form first, then in
 * the DOS form. Parsers recognise columns by shape and return nothing for a line that does not
 * fit, which the loop skips. Parsing works on views into the caller's text, and the strings in an
 * entry are copies.
 */
#include "ftp/ftp_listing.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace ulvek {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a byte
// above 127 in a file name or fact gives where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// ParseListing cuts at LF alone, so each line of a CRLF reply still ends in CR; left there, it
// would become the last character of the file name.
std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

FtpEntry MakeEntry(std::string_view name, bool isFolder) {
  FtpEntry entry;
  entry.name = std::string(name);
  entry.isFolder = isFolder;
  entry.isHidden = name.starts_with('.');
  return entry;
}

// A blank-separated word of a listing line, with where it ends in the line.
struct Word {
  std::string_view text;
  size_t end = 0;
};

// Stops after maxWords, so a long name is not split needlessly. Each word's end offset lets the
// callers cut the name out of the original line with its inner blanks intact.
std::vector<Word> SplitWords(std::string_view line, size_t maxWords) {
  std::vector<Word> words;
  size_t pos = 0;
  while (words.size() < maxWords) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) break;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    words.push_back({line.substr(start, pos - start), pos});
  }
  return words;
}

// A size column as a number of bytes ("1234", or "1,234" in DOS listings); nothing when it does
// not fit.
std::optional<std::uint64_t> SizeOf(std::string_view word) {
  std::uint64_t size = 0;
  int digits = 0;
  for (char c : word) {
    if (c == ',' || c == '.') continue;
    // Nineteen digits at most: the largest such number is below 2^64, so the multiplication cannot
    // overflow.
    if (!IsDigit(c) || ++digits > 19) return std::nullopt;
    size = size * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (digits == 0) return std::nullopt;
  return size;
}

bool IsMonth(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  for (auto month : kMonths) {
    if (EqualsIgnoringCase(word, month)) return true;
  }
  return false;
}

// Checks the shape, not the range: "1" and "31" pass, but so does "99".
bool IsDayOfMonth(std::string_view word) { return word.size() <= 2 && AllDigits(word); }

// "12:00" (this year) or "2024" (older files).
bool IsTimeOrYear(std::string_view word) {
  if (word.size() == 4 && AllDigits(word)) return true;
  size_t colon = word.find(':');
  // One or two digits, a colon, then exactly two digits. For "12:00" the colon is at 2 and 5 - 2 -
  // 1 = 2 characters follow it.
  return colon != std::string_view::npos && colon >= 1 && colon <= 2 &&
         AllDigits(word.substr(0, colon)) && word.size() - colon - 1 == 2 &&
         AllDigits(word.substr(colon + 1));
}

bool IsUnixPermissions(std::string_view word) {
  // Longer words are accepted and what follows the tenth character is ignored, so a trailing mark
  // as in "-rw-r--r--+" does no harm.
  if (word.size() < 10) return false;
  if (std::string_view("-dlbcps").find(word[0]) == std::string_view::npos) return false;
  for (char c : word.substr(1, 9)) {
    if (std::string_view("rwxsStTlL-").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// "drwxr-xr-x 2 owner group 4096 Jan  1 12:00 name": the name is everything after the single
// blank that follows the time (or year), so names may hold blanks. The group column is missing on
// some servers, so the date is found by its shape rather than by its column.
std::optional<FtpEntry> ParseUnixLine(std::string_view line) {
  // The full form has eight columns before the name, so nine words reach past the date. The least
  // that can match is five: permissions, size, month, day and time or year.
  const auto words = SplitWords(line, 9);
  if (words.size() < 5 || !IsUnixPermissions(words[0].text)) return std::nullopt;
  // Slides over the words until a number, month, day and time or year stand in a row. In
  // "drwxr-xr-x 2 owner group 4096 Jan 1 12:00 name" this matches at i = 5, with the size in
  // words[4]; without the group column it matches at i = 4. An owner called "may" after the link
  // count does not match, as no day follows it.
  for (size_t i = 2; i + 2 < words.size(); ++i) {
    if (!AllDigits(words[i - 1].text) || !IsMonth(words[i].text) ||
        !IsDayOfMonth(words[i + 1].text) || !IsTimeOrYear(words[i + 2].text)) {
      continue;
    }
    // Skips exactly one blank, so a name that itself starts with blanks keeps them.
    size_t nameStart = words[i + 2].end + 1;
    if (nameStart >= line.size()) return std::nullopt;
    std::string_view name = line.substr(nameStart);
    const char kind = words[0].text[0];
    // A link is listed as "name -> target"; the part before the first arrow is kept as the name. A
    // link is not reported as a folder, whatever its target is.
    if (kind == 'l') {
      size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    if (name.empty()) return std::nullopt;
    FtpEntry entry = MakeEntry(name, kind == 'd');
    entry.facts.size = SizeOf(words[i - 1].text);
    // A Word holds its end but not its start, so the start is the end minus the length. Cutting
    // the date from the line keeps the server's own spacing, as in "Jan  1 12:00".
    const size_t dateStart = words[i].end - words[i].text.size();
    entry.facts.listed = std::string(line.substr(dateStart, words[i + 2].end - dateStart));
    entry.facts.listLine = std::string(line);
    return entry;
  }
  return std::nullopt;
}

// "01-02-24" or "01-02-2024" (also with "/").
bool IsDosDate(std::string_view word) {
  // Eight characters fit a two-digit year and ten a four-digit one; the separators sit at 2 and 5
  // in both. Month and day ranges are not checked.
  if (word.size() != 8 && word.size() != 10) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const bool separator = (i == 2 || i == 5);
    if (separator ? (word[i] != '-' && word[i] != '/') : !IsDigit(word[i])) return false;
  }
  return true;
}

// "03:04PM" (12-hour clock) or "15:04".
bool IsDosTime(std::string_view word) {
  if (word.size() >= 2) {
    std::string_view suffix = word.substr(word.size() - 2);
    if (EqualsIgnoringCase(suffix, "AM") || EqualsIgnoringCase(suffix, "PM")) {
      word.remove_suffix(2);
    }
  }
  // IsTimeOrYear also accepts a bare year, so the colon is required here to keep "2024" from
  // passing as a time.
  return IsTimeOrYear(word) && word.find(':') != std::string_view::npos;
}

bool IsDosSize(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsDigit(c) && c != ',' && c != '.') return false;
  }
  // The leading digit guarantees that SizeOf finds at least one digit; a word such as "," is
  // refused.
  return IsDigit(word.front());
}

// "01-02-24  03:04PM       <DIR>          name" or "01-02-2024  15:04  1234 name".
std::optional<FtpEntry> ParseDosLine(std::string_view line) {
  // Three words cover date, time and size or "<DIR>"; the rest of the line is the name and is not
  // split.
  const auto words = SplitWords(line, 3);
  if (words.size() < 3 || !IsDosDate(words[0].text) || !IsDosTime(words[1].text)) {
    return std::nullopt;
  }
  const bool isFolder = EqualsIgnoringCase(words[2].text, "<DIR>");
  if (!isFolder && !IsDosSize(words[2].text)) return std::nullopt;
  size_t nameStart = words[2].end;
  // All blanks before the name count as column padding here, unlike in the Unix form, so leading
  // blanks of a name are lost.
  while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t')) {
    ++nameStart;
  }
  if (nameStart >= line.size()) return std::nullopt;
  FtpEntry entry = MakeEntry(line.substr(nameStart), isFolder);
  if (!isFolder) entry.facts.size = SizeOf(words[2].text);
  entry.facts.listed = std::string(words[0].text) + " " + std::string(words[1].text);
  entry.facts.listLine = std::string(line);
  return entry;
}

// Runs parseLine over each line and keeps the server's order. Unreadable lines and the "." and
// ".." entries do not count towards maxEntries.
template <typename ParseLine>
std::vector<FtpEntry> ParseListing(std::string_view text, ParseLine parseLine,
                                   std::size_t maxEntries, bool* cut) {
  std::vector<FtpEntry> entries;
  if (cut != nullptr) *cut = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack an LF. Without the npos case, end + 1 would wrap to 0 and the same
    // text would be read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto entry = parseLine(line);
    if (!entry || entry->name == "." || entry->name == "..") continue;
    // Tested after the line has parsed, so cut means that another real entry was there. With a
    // limit of 2, three entries give two and cut = true, while two entries and a trailing blank
    // line leave it false.
    if (entries.size() == maxEntries) {
      if (cut != nullptr) *cut = true;
      break;
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace

// Reads "type=dir;size=0; name" as facts up to the first blank, each closed by ";", then the name.
// Keys match in any letter case and unknown facts are ignored; without a type fact the entry
// counts as a file.
std::optional<FtpEntry> ParseMlsdLine(std::string_view line) {
  line = WithoutLineEnd(line);
  // Facts end at the first blank; the name is the rest of the line, blanks and all.
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 >= line.size()) return std::nullopt;
  std::string_view facts = line.substr(0, blank);
  std::string_view name = line.substr(blank + 1);

  bool isFolder = false;
  FtpFileFacts fileFacts;
  while (!facts.empty()) {
    size_t end = facts.find(';');
    std::string_view fact = facts.substr(0, end);
    facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
    size_t equals = fact.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = fact.substr(0, equals);
    const std::string_view value = fact.substr(equals + 1);
    if (EqualsIgnoringCase(key, "type")) {
      // The listed folder and its parent may appear under a full path, so they are renamed to "."
      // and "..", which ParseListing drops.
      if (EqualsIgnoringCase(value, "cdir")) return MakeEntry(".", true);
      if (EqualsIgnoringCase(value, "pdir")) return MakeEntry("..", true);
      isFolder = EqualsIgnoringCase(value, "dir");
    } else if (EqualsIgnoringCase(key, "size") && AllDigits(value) && value.size() <= 19) {
      // The checks for digits and length keep std::stoull from throwing; a size that fails them
      // stays unknown and the entry is kept.
      fileFacts.size = std::stoull(std::string(value));
    } else if (EqualsIgnoringCase(key, "modify") && !value.empty()) {
      fileFacts.modified = std::string(value);
    }
  }
  FtpEntry entry = MakeEntry(name, isFolder);
  entry.facts = std::move(fileFacts);
  return entry;
}

std::optional<FtpEntry> ParseListLine(std::string_view line) {
  line = WithoutLineEnd(line);
  // The order cannot change the outcome: a Unix line starts with a type character such as "-" or
  // "d", a DOS line with a digit.
  if (auto entry = ParseUnixLine(line)) return entry;
  return ParseDosLine(line);
}

std::vector<FtpEntry> ParseMlsdListing(std::string_view text, std::size_t maxEntries, bool* cut) {
  return ParseListing(text, ParseMlsdLine, maxEntries, cut);
}

std::vector<FtpEntry> ParseListListing(std::string_view text, std::size_t maxEntries, bool* cut) {
  return ParseListing(text, ParseListLine, maxEntries, cut);
}

// Keeps state between calls, so lines must arrive in order. "211-" opens the feature list and "211
// " closes it; once offersMlsd_ is set, nothing here clears it.
void FeatureReplyReader::ReadLine(std::string_view line) {
  line = WithoutLineEnd(line);
  if (line.starts_with("211-")) {
    reading_ = true;
  } else if (line.starts_with("211 ")) {
    reading_ = false;
  } else if (reading_ && line.size() > 5 && line[0] == ' ') {
    const std::string_view feature = line.substr(1, 4);
    if (EqualsIgnoringCase(feature, "MLST") || EqualsIgnoringCase(feature, "MLSD")) {
      offersMlsd_ = true;
    }
  }
}

}  // namespace ulvek
