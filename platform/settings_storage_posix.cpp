/*
 * Replaces a file by writing a new one beside it and renaming that over the target. Contents,
 * permission bits and fsync come before the rename, so the target's name does not lead to a
 * half-written file. The folder is synced afterwards, so that the rename itself reaches the disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/settings_storage.h"

namespace ulvek::platform {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered; the loop then goes on with the rest, and repeats a
    // call that a signal interrupted.
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void SyncFolder(const fs::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename is already done at this point, so a failure to sync the folder is not reported.
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

std::string_view NewFileLineEnd() { return "\n"; }

bool ReplaceFileContents(const fs::path& target, std::string_view bytes, bool targetExists) {
  // A bare name such as conn.ini has no parent path, and SyncFolder needs a folder it can open.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat original {};
  if (targetExists && ::stat(target.c_str(), &original) != 0) return false;

  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path temporary = folder / TemporaryNameBeside(target);
    // Only the user's own account reads the file: it holds the stored dynamic password. An
    // existing file keeps its owner's rights and loses those of others.
    const int descriptor = ::open(
        temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
      // O_EXCL refuses a name that is taken, and the next attempt draws a new one.
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = WriteAll(descriptor, bytes);
    // An original mode of 0640 gives 0600 here, before the file gets its final name.
    if (ok && targetExists) ok = ::fchmod(descriptor, original.st_mode & S_IRWXU) == 0;
    if (ok) ok = ::fsync(descriptor) == 0;
    // close can report a write error that came late, so its result counts as well.
    if (::close(descriptor) != 0) ok = false;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
      ::unlink(temporary.c_str());
      return false;
    }
    SyncFolder(folder);
    return true;
  }
  return false;
}

}  // namespace ulvek::platform
