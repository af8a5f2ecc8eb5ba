#pragma once

#include <filesystem>
#include <vector>

namespace ulvek::testing {

// Makes a folder, and the entries named in it, read-only for this process until the object goes.
// The tests run as root, whom permission bits do not stop, so as root it sets the immutable
// attribute (which needs a file system that has it); as anyone else it takes away write
// permission.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder(const std::filesystem::path& folder,
                 const std::vector<std::filesystem::path>& entries);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Whether the folder really refuses a new file.
  bool Holds() const;

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> changed_;
  bool immutable_ = false;
};

}  // namespace ulvek::testing
