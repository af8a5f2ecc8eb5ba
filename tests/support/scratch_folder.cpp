/*
 * Ties a temporary folder and the process's working folder to the lifetime of objects. The
 * constructors throw on failure; the destructors undo the change and drop errors, since an
 * exception leaving a destructor would end the program.
 */
#include "tests/support/scratch_folder.h"

#include <stdexcept>
#include <system_error>

#include "platform/process.h"

namespace ulvek::testing {

ScratchFolder::ScratchFolder() {
  path_ = platform::MakePrivateTempFolder("ulvek-test");
  if (path_.empty()) throw std::runtime_error("cannot create a scratch folder for the test");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

WorkingFolder::WorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  // If this throws, the destructor does not run, and the working folder is still the old one.
  std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace ulvek::testing
