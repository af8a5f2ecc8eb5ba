#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace ulvek::testing {

// A full disk in small: a file system of its own (tmpfs, closed to others) of `bytes` mounted on
// an existing empty folder until the object goes. Only the superuser may mount; where the system
// refuses, mounted() is false and a test falls back to a limit on file sizes (RLIMIT_FSIZE).
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Takes what room is left with one file, so that the next write finds the disk full.
  void Fill(const std::string& name = ".filler") const;

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace ulvek::testing
