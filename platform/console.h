#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The terminal (POSIX) or console (Windows) a command-line program asks its user for a password
// on, addressed by file descriptor.
namespace ulvek::platform {

bool IsTerminal(int fd);

// The terminal the user sits at, whatever the standard streams are redirected to; -1 when there
// is none. Close it with CloseTerminal.
int OpenTerminal();
void CloseTerminal(int fd);

// Writes all of `text` for the user to see; false when it cannot.
bool WriteTerminal(int fd, std::string_view text);

// Reads up to `size` bytes as the terminal delivers them; 0 at its end, -1 on an error.
long ReadTerminal(int fd, char* buffer, std::size_t size);

// Switches the echo of typed characters off for the object's lifetime (a line is still read as a
// whole, and the line end typed is not echoed either). Echo comes back on when the object goes,
// and also when the program is interrupted or ended meanwhile.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return active_; }

 private:
  void Restore();

  int fd_;
  bool active_ = false;
  bool restored_ = false;
};

// What a program prints for the user goes through WriteText. A console takes it as UTF-16, whole
// lines at a time, so that it shows whatever the console's code page and the system's version (a C
// runtime hands a console UTF-8 byte by byte, which some consoles show as one character per
// byte); files and pipes get the UTF-8 bytes as they are. The two console calls this needs are
// behind ConsoleScreen, so that tests can put a console of their own in.
class ConsoleScreen {
 public:
  virtual ~ConsoleScreen() = default;
  // Whether the stream goes to a console's screen (never on POSIX: a terminal takes bytes).
  virtual bool IsConsoleScreen(std::FILE* stream) = 0;
  // Writes `text` to that console in one call; false when it cannot.
  virtual bool WriteUtf16(std::FILE* stream, std::u16string_view text) = 0;
};

// The system's own consoles.
ConsoleScreen& SystemConsoleScreen();

// Writes `utf8` to `stream` for the user: to a console as UTF-16, one call per line (what the C
// library holds of the stream is flushed first, so nothing overtakes it); otherwise the bytes,
// through the stream. False when the text could not all be written.
bool WriteText(std::FILE* stream, std::string_view utf8);
bool WriteText(std::FILE* stream, std::string_view utf8, ConsoleScreen& screen);

// `utf8` as UTF-16; a byte that starts no valid character becomes U+FFFD.
std::u16string Utf16OfUtf8(std::string_view utf8);

// Whether live status lines may be drawn on `fd`: a terminal or console that understands the
// cursor movements they use (on Windows, a console that takes virtual-terminal sequences, which
// this switches on where the system offers it: Windows 10 and later).
bool TakesCursorMovements(int fd);

// How many programs share this program's console; 0 when it has none. A double-click gives a
// console program a console window of its own (the count is 1), which goes with the program.
unsigned ProgramsOnConsole();

// Whether a program should wait for a key before it ends, so that its last lines can be read: only
// when its console window goes with it and the user types into that console.
constexpr bool ShouldWaitForKeyAtExit(unsigned programsOnConsole, bool inputIsConsole) {
  return programsOnConsole == 1 && inputIsConsole;
}

// Shows `prompt` and waits until a key is pressed at the console of standard input.
void WaitForKey(std::string_view prompt);

}  // namespace ulvek::platform
