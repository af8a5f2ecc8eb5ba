// Prints what a shortcut (.lnk) starts, as Windows' shell reads it, for checks of the installer
// under Wine:  read-shortcut FILE.lnk
// Three lines, UTF-8: "target=<path>", "arguments=<text>", "folder=<working folder>". Exits 1 when
// the file is no shortcut.

#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

int Read(const wchar_t* file) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    std::fputs("read-shortcut: no shell link object\n", stderr);
    return 1;
  }
  IPersistFile* persist = nullptr;
  int status = 1;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(file, STGM_READ))) {
    wchar_t target[MAX_PATH] = {};
    wchar_t arguments[1024] = {};
    wchar_t folder[MAX_PATH] = {};
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetArguments(arguments, static_cast<int>(std::size(arguments)));
    link->GetWorkingDirectory(folder, MAX_PATH);
    std::printf("target=%s\narguments=%s\nfolder=%s\n", Utf8(target).c_str(),
                Utf8(arguments).c_str(), Utf8(folder).c_str());
    status = 0;
  } else {
    std::fputs("read-shortcut: not a shortcut\n", stderr);
  }
  if (persist != nullptr) persist->Release();
  link->Release();
  return status;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) {
    std::fputs("usage: read-shortcut FILE.lnk\n", stderr);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = Read(arguments[1]);
  CoUninitialize();
  LocalFree(arguments);
  return status;
}
