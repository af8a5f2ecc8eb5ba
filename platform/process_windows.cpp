/*
 * Finds the executable's path with a growing buffer, makes a scratch folder under a random name
 * and routes stop requests to a single handler. Windows calls ForwardConsoleEvent on a thread of
 * its own, which is why the handler is kept in an atomic.
 */
#include <windows.h>

#include <atomic>
#include <csignal>
#include <random>
#include <string>
#include <system_error>

#include "platform/process.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

fs::path RunningExecutable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A cut-off path returns the full buffer size, so only a smaller length proves that the whole
    // path fitted.
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    // The size doubles from 260, so the last try is made with 33280 characters, the first step
    // past this limit.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

fs::path MakePrivateTempFolder(std::string_view prefix) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return {};
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate =
        base / (std::string(prefix) + "-" + std::to_string(random()) + std::to_string(random()));
    // The user's own temporary folder already keeps other users out; the new folder inherits
    // that. CreateDirectoryW fails on anything that already exists, links included.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    // Only a name clash is worth another random name; other errors end the search at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

namespace {

std::atomic<void (*)(int)> gStopHandler{nullptr};

BOOL WINAPI ForwardConsoleEvent(DWORD event) {
  void (*handler)(int) = gStopHandler.load();
  // FALSE passes the event on to the next handler in the process's list, in the end the system's
  // own.
  if (handler == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
      handler(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      handler(SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void OnStopRequest(void (*handler)(int)) {
  // Stored before the registration, so that an event arriving right after it already finds the
  // handler.
  gStopHandler.store(handler);
  SetConsoleCtrlHandler(ForwardConsoleEvent, TRUE);
  std::signal(SIGINT, handler);
  std::signal(SIGTERM, handler);
}

}  // namespace ulvek::platform
