#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <iterator>
#include <string>

#include "platform/user_account.h"

namespace ulvek::platform {

std::string SignedInUserName() {
  // A user name holds at most 256 characters (UNLEN), plus its terminator.
  wchar_t name[257] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetUserNameW(name, &size) || size <= 1) return {};
  const int wideLength = static_cast<int>(size - 1);  // without the terminator
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, name, wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace ulvek::platform
