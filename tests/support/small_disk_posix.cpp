/*
 * Puts a tmpfs of fixed size on a folder and fills it to the last byte, first in 4096-byte blocks
 * and then byte by byte, so that the next write there finds no room.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/small_disk.h"

namespace ulvek::testing {

SmallDisk::SmallDisk(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Detaching works even while a file in it is still open, where a plain unmount fails with EBUSY.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill(const std::string& name) const {
  const std::string path = (at_ / name).string();
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return;
  const std::string block(4096, 'f');
  for (;;) {
    const ssize_t written = ::write(file, block.data(), block.size());
    if (written <= 0 && errno != EINTR) break;
  }
  // The last pages a partly written block could still take.
  while (::write(file, "f", 1) == 1) {
  }
  ::close(file);
}

}  // namespace ulvek::testing
