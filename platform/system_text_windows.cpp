/*
 * Converts between UTF-8 and the ANSI code page by way of UTF-16: Widened makes the wide text and
 * Narrowed turns it into bytes of the target code page. The command line's arguments take the
 * second half of that path, as Windows supplies them wide. The console switch stands apart: it
 * keeps the earlier output code page in a global, which an exit handler reads to put it back.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <climits>
#include <cstdlib>

#include "platform/system_text.h"

namespace ulvek::platform {
namespace {

std::optional<std::wstring> Widened(UINT codePage, DWORD flags, std::string_view bytes) {
  // The API treats a size of 0 as an error, so empty text is answered here and stays distinct from
  // a failure.
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  // This first call only measures: with no output buffer it returns the length needed, or 0 on
  // failure. The size is given explicitly, so no terminator is counted; the two UTF-8 bytes C3 A9
  // give a length of 1.
  const int length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length);
  return wide;
}

std::string Narrowed(UINT codePage, std::wstring_view wide, bool* lossy) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  // The code page's best-fit mappings would turn characters it lacks into look-alikes: refused.
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  // For CP_UTF8 the API fails unless this pointer is null, so only other code pages can report a
  // replaced character.
  BOOL* defaultFlag = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const int length =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, defaultFlag);
  if (length <= 0) {
    if (lossy != nullptr) *lossy = true;
    return {};
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, nullptr,
                      defaultFlag);
  if (lossy != nullptr) *lossy = usedDefault != FALSE;
  return bytes;
}

std::string Utf8Of(std::wstring_view wide) { return Narrowed(CP_UTF8, wide, nullptr); }

UINT gSavedOutputCodePage = 0;

void RestoreOutputCodePage() {
  if (gSavedOutputCodePage != 0) SetConsoleOutputCP(gSavedOutputCodePage);
}

}  // namespace

std::optional<std::string> ToSystemCodePage(std::string_view utf8) {
  const auto wide = Widened(CP_UTF8, MB_ERR_INVALID_CHARS, utf8);
  if (!wide) return std::nullopt;
  bool lossy = false;
  std::string bytes = Narrowed(CP_ACP, *wide, &lossy);
  if (lossy) return std::nullopt;
  return bytes;
}

std::string FromSystemCodePage(std::string_view bytes) {
  const auto wide = Widened(CP_ACP, 0, bytes);
  return wide ? Utf8Of(*wide) : std::string();
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    // Not the command line `main` was given (a caller's own argument list): taken as it is.
    if (wide != nullptr) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
  LocalFree(wide);
  return arguments;
}

void ShowUtf8OnConsole() {
  // A nonzero value means the switch is already made; the code page saved first stays the one
  // restored, and the handler is registered once.
  if (gSavedOutputCodePage != 0) return;
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;  // no console, or UTF-8 already
  if (SetConsoleOutputCP(CP_UTF8)) {
    // The console outlives the program: its own code page comes back at the end.
    gSavedOutputCodePage = current;
    std::atexit(RestoreOutputCodePage);
  }
}

}  // namespace ulvek::platform
