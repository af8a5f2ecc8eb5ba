/*
 * Converts GBK to UTF-8 by way of UTF-16, since the Windows calls convert only to and from wide
 * text. Each step calls its function twice: once for the length, then to fill a buffer of that
 * size.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

#include "platform/gbk_text.h"

namespace ulvek::platform {
namespace {

constexpr UINT kGbkCodePage = 936;

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view bytes) {
  // MultiByteToWideChar fails on a length of zero, so without this line empty text would count as
  // invalid GBK.
  if (bytes.empty()) return std::string();
  if (bytes.size() > INT_MAX / 2) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int wideLength =
      MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                      wideLength);
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace ulvek::platform
