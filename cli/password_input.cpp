/*
 * Reads a password from a stream or from a terminal and hands it over in a holder that erases its
 * buffer. Both readers gather one line, strip its end and move it into the result; failures come
 * back as an error text.
 */
#include "cli/password_input.h"

#include "platform/console.h"
#include "platform/crypto_primitives.h"

namespace ulvek::cli {
namespace {

void DropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

// A move may copy a short string and leave its characters in the source, so the source is wiped
// too.
SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  other.Wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  // Without this check, moving an object onto itself would erase the secret.
  if (this != &other) {
    Wipe();
    text_ = std::move(other.text_);
    other.Wipe();
  }
  return *this;
}

void SecretText::Wipe() {
  // Also the bytes beyond the size: a moved-from or shortened string keeps them in its buffer.
  text_.resize(text_.capacity());
  platform::SecureErase(text_.data(), text_.size());
  text_.clear();
}

SecretReadResult ReadSecretLine(std::FILE* input) {
  SecretReadResult result;
  std::string line;
  line.reserve(256);  // growing would leave copies of the first characters behind
  bool sawAnything = false;
  for (int c = std::fgetc(input); c != EOF; c = std::fgetc(input)) {
    sawAnything = true;
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  // Tells an ended stream from an empty line. A last line without a line feed is still accepted.
  if (!sawAnything) {
    result.error = "standard input ended before a password line";
    return result;
  }
  DropLineEnd(line);
  result.ok = true;
  result.secret = SecretText(std::move(line));
  return result;
}

SecretReadResult ReadSecretFromTerminal(int terminalFd, const std::string& prompt) {
  SecretReadResult result;
  if (!platform::IsTerminal(terminalFd)) {
    result.error = "no terminal to ask for the password; use --password-stdin";
    return result;
  }
  platform::WriteTerminal(terminalFd, prompt);
  std::string line;
  line.reserve(256);
  {
    // Echo stays off only within this block, which ends before the normal path writes its line
    // break.
    platform::EchoOff echoOff(terminalFd);
    if (!echoOff.active()) {
      result.error = "cannot switch off the terminal's echo; use --password-stdin";
      return result;
    }
    char c = 0;
    while (true) {
      const long n = platform::ReadTerminal(terminalFd, &c, 1);
      // Unlike ReadSecretLine, an end or error before the line feed discards what was typed.
      if (n <= 0) {
        platform::SecureErase(line.data(), line.size());
        platform::WriteTerminal(terminalFd, "\n");
        result.error = "the terminal closed before a password was typed";
        return result;
      }
      if (c == '\n') break;
      line += c;
    }
    c = 0;
  }
  platform::WriteTerminal(terminalFd, "\n");
  DropLineEnd(line);
  result.ok = true;
  result.secret = SecretText(std::move(line));
  return result;
}

int OpenControllingTerminal() { return platform::OpenTerminal(); }

}  // namespace ulvek::cli
