/*
 * Takes write access to a folder and its entries away in the constructor and gives it back in the
 * destructor. The effective user chooses the means once, in immutable_, and changed_ carries the
 * paths to undo from one to the other. Since setting the attribute can fail without an exception,
 * a test asks Holds before relying on the folder.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "tests/support/read_only_folder.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;

bool SetImmutable(const fs::path& path, bool immutable) {
  // O_NONBLOCK keeps the open from hanging on an entry such as a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // FS_IOC_SETFLAGS replaces the whole set of flags, so the present ones are read first and only
  // the immutable bit is changed.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

void SetWritable(const fs::path& path, bool writable) {
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  writable ? fs::perm_options::add : fs::perm_options::remove, ignored);
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const fs::path& folder, const std::vector<fs::path>& entries)
    : folder_(folder), immutable_(geteuid() == 0) {
  std::vector<fs::path> paths;
  paths.reserve(entries.size() + 1);
  for (const fs::path& entry : entries) paths.push_back(folder / entry);
  paths.push_back(folder);  // last, so that its entries can still be changed before it
  for (const fs::path& path : paths) {
    if (immutable_) {
      if (SetImmutable(path, true)) changed_.push_back(path);
    } else {
      SetWritable(path, false);
      changed_.push_back(path);
    }
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  // In reverse, so the folder is opened up first and its entries after it.
  for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) {
    if (immutable_) {
      SetImmutable(*it, false);
    } else {
      SetWritable(*it, true);
    }
  }
}

// Tries a real write instead of looking at flags, so it also notices a file system without the
// attribute. A probe file that does get created is removed again.
bool ReadOnlyFolder::Holds() const {
  const fs::path probe = folder_ / ".write-probe";
  { std::ofstream(probe) << "x"; }
  std::error_code error;
  if (!fs::exists(probe, error)) return true;
  fs::remove(probe, error);
  return false;
}

}  // namespace ulvek::testing
