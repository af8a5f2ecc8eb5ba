// Waits for a top-level window with the given caption on the desktop it runs on, for checks of
// the dialog program under Wine:  find-window CAPTION SECONDS
// Exits 0 once such a window exists; otherwise 1, after listing the captions it saw.

#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

struct Search {
  std::wstring caption;
  bool found = false;
  std::set<std::wstring> seen;
};

BOOL CALLBACK LookAt(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  wchar_t text[512] = {};
  GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  if (text[0] == L'\0') return TRUE;
  search->seen.insert(text);
  if (search->caption == text && IsWindowVisible(window)) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main() {
  int count = 0;
  // The wide command line: the caption may hold letters the ANSI code page lacks.
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) {
    std::fputs("usage: find-window CAPTION SECONDS\n", stderr);
    return 2;
  }
  Search search;
  search.caption = arguments[1];
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtoi(arguments[2])) * 1000;
  LocalFree(arguments);
  do {
    search.seen.clear();
    EnumWindows(LookAt, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      std::puts("found");
      return 0;
    }
    Sleep(200);
  } while (static_cast<LONG>(deadline - GetTickCount()) > 0);
  std::fputs("not found; windows seen:\n", stderr);
  for (const std::wstring& caption : search.seen) std::fprintf(stderr, "  %ls\n", caption.c_str());
  return 1;
}
