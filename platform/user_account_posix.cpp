/*
 * Looks up the effective user's entry; its name points into the local buffer and is copied out on
 * return.
 */
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/user_account.h"

namespace ulvek::platform {

std::string SignedInUserName() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // The system may suggest no size (-1); 16384 bytes are then used.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return {};
}

}  // namespace ulvek::platform
