#pragma once

#include <cstdio>
#include <string>

namespace ulvek::cli {

// A password held in memory only as long as needed: wiped when it goes.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  ~SecretText() { Wipe(); }
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  const std::string& text() const { return text_; }
  void Wipe();

 private:
  std::string text_;
};

struct SecretReadResult {
  bool ok = false;
  SecretText secret;
  std::string error;  // why nothing could be read; never holds what was typed
};

// Reads one line from `input` (the line end, LF or CR LF, is not part of it). An empty stream
// fails; an empty line is an empty password.
SecretReadResult ReadSecretLine(std::FILE* input);

// Asks for a password on the terminal `terminalFd` (read and written) with echo switched off, and
// switches echo back on afterwards, also when the program is stopped by a signal meanwhile.
SecretReadResult ReadSecretFromTerminal(int terminalFd, const std::string& prompt);

// The controlling terminal, opened for reading and writing; -1 when there is none.
int OpenControllingTerminal();

}  // namespace ulvek::cli
