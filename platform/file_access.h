#pragma once

#include <filesystem>
#include <optional>

// Who may read a file. The deployment file, conn.ini and the service history hold secrets or the
// record of the operator's work: only the user's own account should read them.
namespace ulvek::platform {

// True when accounts other than the file's owner may read it: on POSIX a group or other read
// bit; on Windows an entry of its access list that lets Everyone, Users or Authenticated Users
// read (or no access list at all). Empty when the system does not say.
std::optional<bool> ReadableByOthers(const std::filesystem::path& path);

// Takes every right of other accounts from an existing file (POSIX: clears the group and other
// bits; a link is not followed). On Windows the file keeps the rights of its folder: nothing
// changes there. False when the rights could not be changed.
bool KeepToOwner(const std::filesystem::path& path);

}  // namespace ulvek::platform
