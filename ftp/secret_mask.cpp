#include "ftp/secret_mask.h"

#include <algorithm>

namespace ulvek {
namespace {

bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A character that no secret holds; 0 when the secrets hold every printable ASCII character.
char MaskCharacter(const std::vector<std::string>& secrets) {
  const auto unused = [&](char c) {
    return std::none_of(secrets.begin(), secrets.end(),
                        [c](const std::string& secret) { return secret.find(c) != secret.npos; });
  };
  if (unused(kSecretMask.front())) return kSecretMask.front();
  for (char c = '!'; c <= '~'; ++c) {
    if (unused(c)) return c;
  }
  return 0;
}

// Without any character to mask with, the occurrences are cut out one by one until none is left;
// each cut shortens the text, so this ends.
std::string CutOut(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string& secret : secrets) {
      if (secret.empty()) continue;
      const std::size_t at = out.find(secret);
      if (at != std::string::npos) {
        out.erase(at, secret.size());
        cut = true;
      }
    }
  }
  return out;
}

}  // namespace

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<bool> covered(text.size(), false);
  bool any = false;
  for (const std::string& secret : secrets) {
    if (secret.empty() || secret.size() > text.size()) continue;
    std::size_t coveredUntil = 0;
    for (std::size_t at = text.find(secret); at != std::string_view::npos;
         at = text.find(secret, at + 1)) {
      const std::size_t end = at + secret.size();
      for (std::size_t i = std::max(at, coveredUntil); i < end; ++i) covered[i] = true;
      coveredUntil = end;
      any = true;
    }
  }
  if (!any) return std::string(text);
  const char mask = MaskCharacter(secrets);
  if (mask == 0) return CutOut(text, secrets);

  // Each covered stretch becomes one mask. A mask holds no character of any secret, so an
  // occurrence afterwards would lie within an uncovered stretch, where it would have been found.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!covered[i]) {
      out += text[i++];
      continue;
    }
    out.append(kSecretMask.size(), mask);
    while (i < text.size() && covered[i]) ++i;
  }
  return out;
}

std::string MaskWholeWords(std::string_view text, std::string_view name) {
  std::string out(text);
  if (name.empty()) return out;
  for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at)) {
    const std::size_t end = at + name.size();
    const bool wordStart = at == 0 || !IsWordCharacter(out[at - 1]);
    const bool wordEnd = end == out.size() || !IsWordCharacter(out[end]);
    if (wordStart && wordEnd) {
      out.replace(at, name.size(), kSecretMask);
      at += kSecretMask.size();
    } else {
      ++at;
    }
  }
  return out;
}

}  // namespace ulvek
