/*
 * Checks FTP host names and tidies remote paths as plain text, with no network access and no
 * state. A host is tried as a dotted address first and as a name second; no text passes both
 * tests, because a name needs a letter in its last label. Folder paths are cut into segments, from
 * which the normal form is rebuilt.
 */
#include "dispenser/ftp_names.h"

#include <algorithm>
#include <string>

namespace ulvek {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "192.168.1.10" in canonical decimal form; leading zeros are read as decimal ("010" is 10), where
// the system's resolver would read them as octal.
std::optional<std::string> CanonicalIpv4(std::string_view host) {
  std::string canonical;
  int parts = 0;
  while (true) {
    const size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // The limit of three digits keeps std::stoi within range: the largest part it can see is 999,
    // which the 255 check then refuses.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit)) {
      return std::nullopt;
    }
    const int value = std::stoi(std::string(part));
    if (value > 255) return std::nullopt;
    canonical += (parts == 0 ? "" : ".") + std::to_string(value);
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  if (parts != 4) return std::nullopt;
  return canonical;
}

bool IsPlainHostName(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  const bool plainCharacters = std::all_of(host.begin(), host.end(), [](char c) {
    return IsLetter(c) || IsDigit(c) || c == '-' || c == '.';
  });
  const std::string_view lastLabel = host.substr(host.rfind('.') + 1);
  return plainCharacters && std::any_of(lastLabel.begin(), lastLabel.end(), IsLetter);
}

}  // namespace

bool IsDottedIpv4(std::string_view text) { return CanonicalIpv4(text).has_value(); }

std::optional<std::string> FtpUrlHost(std::string_view host) {
  if (auto address = CanonicalIpv4(host)) return address;
  if (IsPlainHostName(host)) return std::string(host);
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
      // ".." with nothing left to remove is dropped, so "/a/../../b" gives just "b".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.emplace_back(segment);
  }
  return segments;
}

std::string NormalFolderPath(std::string_view absolutePath) {
  std::string normal;
  for (const auto& segment : SplitFolderPath(absolutePath)) normal += "/" + segment;
  return normal.empty() ? "/" : normal;
}

std::string JoinRemotePath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder counts as the root: "" and "x" give "/x".
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

}  // namespace ulvek
