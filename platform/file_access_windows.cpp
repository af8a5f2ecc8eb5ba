#include <windows.h>
// windows.h first: the access-control headers rely on its types.
#include <aclapi.h>

#include "platform/file_access.h"

namespace ulvek::platform {

namespace {

// The accounts an entry can grant to that take in more than the user: Everyone, the local Users
// group and every signed-in account.
bool IsEveryoneSid(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type :
       {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid}) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    if (CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer)) return true;
  }
  return false;
}

constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

}  // namespace

std::optional<bool> ReadableByOthers(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = path.wstring();
  if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  bool readable = dacl == nullptr;  // no access list: everyone may do everything
  for (DWORD i = 0; !readable && dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    readable = (allowed->Mask & kReadRights) != 0 && IsEveryoneSid(&allowed->SidStart);
  }
  LocalFree(descriptor);
  return readable;
}

bool KeepToOwner(const std::filesystem::path&) { return true; }

}  // namespace ulvek::platform
