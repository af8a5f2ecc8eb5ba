/*
 * Checks host text before it goes into an FTP URL, and reduces remote folder paths to one normal
 * form. The host checks look at text alone and resolve nothing. Paths are split into segments with
 * "." and ".." resolved and then joined again, so different spellings of a folder compare equal.
 */
#include "ftp/ftp_names.h"

#include <algorithm>

namespace ulvek {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDecimalByte(std::string_view part) {
  // The limit of three characters also keeps the value at 999 or less, far from overflowing the
  // int.
  if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit)) {
    return false;
  }
  // A lone "0" is a valid part; "00" and "010" are not.
  if (part.size() > 1 && part.front() == '0') return false;
  int value = 0;
  for (const char c : part) value = value * 10 + (c - '0');
  return value <= 255;
}

// Letters, digits, "-" and "." only: nothing that could end the host part of the URL and smuggle
// in a user, a port or a path.
bool IsPlainHostName(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  const bool plainCharacters = std::all_of(host.begin(), host.end(), [](char c) {
    return IsLetter(c) || IsDigit(c) || c == '-' || c == '.';
  });
  // Without a dot, rfind gives npos and npos + 1 wraps to 0, so the whole host is the last label.
  // A trailing dot leaves an empty label, which holds no letter, so "host." is refused.
  const std::string_view lastLabel = host.substr(host.rfind('.') + 1);
  return plainCharacters && std::any_of(lastLabel.begin(), lastLabel.end(), IsLetter);
}

}  // namespace

bool IsDottedIpv4(std::string_view text) {
  int parts = 0;
  while (true) {
    const size_t dot = text.find('.');
    // An empty part fails here, which covers empty text, "1..2.3" and a trailing dot as in
    // "1.2.3.".
    if (!IsDecimalByte(text.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool HasLeadingZeros(std::string_view text) {
  for (size_t at = 0; at + 1 < text.size(); ++at) {
    const bool partStart = at == 0 || text[at - 1] == '.';
    if (partStart && text[at] == '0' && IsDigit(text[at + 1])) return true;
  }
  return false;
}

std::optional<std::string> FtpUrlHost(std::string_view host) {
  if (IsDottedIpv4(host) || IsPlainHostName(host)) return std::string(host);
  return std::nullopt;
}

std::vector<std::string> SplitFolderPath(std::string_view path) {
  std::vector<std::string> segments;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // With nothing left to remove, ".." is ignored: "/../a" gives "a".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.emplace_back(segment);
  }
  return segments;
}

// Text without a leading "/" also comes out absolute ("a/b" gives "/a/b"), so a caller that must
// refuse relative paths has to check before calling this.
std::string NormalFolderPath(std::string_view absolutePath) {
  std::string normal;
  for (const auto& segment : SplitFolderPath(absolutePath)) normal += "/" + segment;
  return normal.empty() ? "/" : normal;
}

std::string JoinRemotePath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

}  // namespace ulvek
