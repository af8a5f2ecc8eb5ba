/*
 * Answers questions about a path from the attributes of the entry itself, and finds a link's
 * destination by opening it and asking for the final path of the handle. INVALID_FILE_ATTRIBUTES
 * has all bits set, so each test rules it out before it looks at single bits.
 */
#include <windows.h>

#include <string>

#include "platform/file_links.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

namespace {

// The attributes of the entry itself; a link is not followed.
DWORD OwnAttributes(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

}  // namespace

bool IsLink(const fs::path& path) {
  const DWORD attributes = OwnAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsRealFolder(const fs::path& path) {
  const DWORD attributes = OwnAttributes(path);
  // A junction or a link to a folder carries the directory bit as well, so that bit alone does not
  // prove a real folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsPlainFile(const fs::path& path) {
  const DWORD attributes = OwnAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

fs::path LinkDestination(const fs::path& path) {
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT, the handle is to what the link leads to.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED);
  // On success the length leaves out the final null; when the buffer is too small it is the size
  // needed, null included. A path of 300 characters gives 301 against the first 260, and the
  // second call gets 302.
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED);
  }
  CloseHandle(file);
  // Zero means the call failed; a length that still does not fit means the path grew between the
  // two calls.
  if (length == 0 || length >= buffer.size()) return {};
  buffer.resize(length);
  return fs::path(buffer);
}

}  // namespace ulvek::platform
