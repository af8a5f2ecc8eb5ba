#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace ulvek::platform {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The console input whose echo is off and the mode to put back, for the console event handler.
std::atomic<HANDLE> gEchoOffHandle{nullptr};
std::atomic<DWORD> gSavedMode{0};

BOOL WINAPI RestoreEchoOnEvent(DWORD) {
  const HANDLE handle = gEchoOffHandle.load();
  if (handle != nullptr) SetConsoleMode(handle, gSavedMode.load());
  return FALSE;  // the default handling (ending the program) goes on
}

}  // namespace

// A console handle, input or screen buffer, takes a console mode; a file or pipe does not.
bool IsTerminal(int fd) { return fd >= 0 && _isatty(fd) && IsConsole(HandleOf(fd)); }

int OpenTerminal() {
  // Write access is needed to change the console's input mode.
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(input), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(input);
  return fd;
}

void CloseTerminal(int fd) {
  if (fd >= 0) _close(fd);
}

bool WriteTerminal(int fd, std::string_view text) {
  // A console input handle cannot be written to: what the user should see goes to the console's
  // screen buffer instead.
  if (IsConsole(HandleOf(fd))) {
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    while (ok && !text.empty()) {
      DWORD written = 0;
      ok = WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written > 0;
      if (ok) text.remove_prefix(written);
    }
    CloseHandle(output);
    return ok;
  }
  while (!text.empty()) {
    const int n =
        _write(fd, text.data(), static_cast<unsigned>(std::min<std::size_t>(text.size(), INT_MAX)));
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long ReadTerminal(int fd, char* buffer, std::size_t size) {
  const HANDLE handle = HandleOf(fd);
  if (!IsConsole(handle)) {
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
  }
  // A console delivers bytes in its own code page, which cannot type every character: it is read
  // as UTF-16 and handed on as UTF-8, a character's bytes across as many calls as it takes.
  static std::string pending;
  while (pending.empty()) {
    wchar_t typed[2] = {};
    DWORD count = 0;
    if (!ReadConsoleW(handle, typed, 1, &count, nullptr)) return -1;
    if (count == 0) return 0;
    if (IS_HIGH_SURROGATE(typed[0])) {
      if (!ReadConsoleW(handle, typed + 1, 1, &count, nullptr)) return -1;
      if (count == 0) return 0;
    }
    const int wideLength = IS_HIGH_SURROGATE(typed[0]) ? 2 : 1;
    char utf8[8] = {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, typed, wideLength, utf8, sizeof utf8, nullptr, nullptr);
    if (length <= 0) continue;  // half a character: nothing the password could hold
    pending.assign(utf8, static_cast<std::size_t>(length));
    SecureZeroMemory(typed, sizeof typed);
    SecureZeroMemory(utf8, sizeof utf8);
  }
  const std::size_t given = std::min(size, pending.size());
  std::copy_n(pending.data(), given, buffer);
  SecureZeroMemory(pending.data(), given);
  pending.erase(0, given);
  return static_cast<long>(given);
}

EchoOff::EchoOff(int fd) : fd_(fd) {
  const HANDLE handle = HandleOf(fd_);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
  gSavedMode.store(mode);
  gEchoOffHandle.store(handle);
  SetConsoleCtrlHandler(RestoreEchoOnEvent, TRUE);
  active_ = SetConsoleMode(handle, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                                       ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) != 0;
  if (!active_) Restore();
}

EchoOff::~EchoOff() { Restore(); }

void EchoOff::Restore() {
  if (restored_) return;
  restored_ = true;
  const HANDLE handle = gEchoOffHandle.exchange(nullptr);
  if (handle != nullptr) SetConsoleMode(handle, gSavedMode.load());
  SetConsoleCtrlHandler(RestoreEchoOnEvent, FALSE);
}

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

HANDLE HandleOfStream(std::FILE* stream) {
  const int fd = _fileno(stream);
  return fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
}

// A console's screen buffer, not its input: only a screen buffer has a cursor position.
bool IsScreenBuffer(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  return IsConsole(handle) && GetConsoleScreenBufferInfo(handle, &info);
}

class WindowsConsoles final : public ConsoleScreen {
 public:
  bool IsConsoleScreen(std::FILE* stream) override {
    return IsScreenBuffer(HandleOfStream(stream));
  }

  bool WriteUtf16(std::FILE* stream, std::u16string_view text) override {
    const HANDLE handle = HandleOfStream(stream);
    static_assert(sizeof(char16_t) == sizeof(wchar_t));
    while (!text.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
          written == 0) {
        return false;
      }
      text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
    return true;
  }
};

// The screen buffer whose mode was changed for cursor movements and the mode to put back: the
// console outlives the program.
std::atomic<HANDLE> gMovementsHandle{nullptr};
std::atomic<DWORD> gModeBeforeMovements{0};

void RestoreModeBeforeMovements() {
  const HANDLE handle = gMovementsHandle.exchange(nullptr);
  if (handle != nullptr) SetConsoleMode(handle, gModeBeforeMovements.load());
}

}  // namespace

ConsoleScreen& SystemConsoleScreen() {
  static WindowsConsoles screen;
  return screen;
}

bool TakesCursorMovements(int fd) {
  const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
  DWORD mode = 0;
  if (!IsScreenBuffer(handle) || !GetConsoleMode(handle, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Consoles before Windows 10 refuse the mode, and would show the sequences as text.
  if (!SetConsoleMode(handle,
                      mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
  }
  HANDLE none = nullptr;
  if (gMovementsHandle.compare_exchange_strong(none, handle)) {
    gModeBeforeMovements.store(mode);
    std::atexit(RestoreModeBeforeMovements);
  }
  return true;
}

unsigned ProgramsOnConsole() {
  DWORD programs[4] = {};
  return GetConsoleProcessList(programs, static_cast<DWORD>(std::size(programs)));
}

void WaitForKey(std::string_view prompt) {
  WriteText(stderr, prompt);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!IsConsole(input)) return;
  // Keys typed before the prompt showed do not count.
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(input, &record, 1, &count)) return;
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace ulvek::platform
