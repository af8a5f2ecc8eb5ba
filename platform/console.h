#pragma once

#include <cstddef>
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

}  // namespace ulvek::platform
