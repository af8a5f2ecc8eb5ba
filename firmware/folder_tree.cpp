#include "firmware/folder_tree.h"

#include <string>
#include <system_error>

#include "platform/file_links.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(fs::path::value_type c) {
  return c == fs::path::value_type('/') || c == fs::path::preferred_separator;
}

// "dir/" and "dir" name the same folder. The separators also matter for safety: with a trailing
// separator the system resolves a link, so it has to go before the link check below. A root
// ("/", "C:\") keeps its separator.
fs::path WithoutTrailingSeparators(const fs::path& folder) {
  fs::path::string_type text = folder.native();
  const std::size_t rootLength = folder.root_path().native().size();
  while (text.size() > rootLength && text.size() > 1 && IsSeparator(text.back())) {
    text.pop_back();
  }
  return fs::path(text);
}

void DeleteContents(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_iterator end; entries != end;) {
    const fs::path entry = entries->path();
    // Only real folders are entered: a link (or a junction) is an entry to remove, not a folder
    // to empty, so nothing outside the tree is ever touched.
    if (platform::IsRealFolder(entry)) {
      DeleteContents(entry);
    }
    std::error_code ignored;
    fs::remove(entry, ignored);  // a folder that is still not empty stays; the walk goes on
    entries.increment(error);
    if (error) return;
  }
}

}  // namespace

void DeleteFolderTree(const fs::path& folder) {
  if (folder.empty()) return;
  const fs::path target = WithoutTrailingSeparators(folder);
  if (!platform::IsRealFolder(target)) return;
  DeleteContents(target);
}

void RemoveFolderTree(const fs::path& folder) {
  DeleteFolderTree(folder);
  std::error_code ignored;
  fs::remove(folder, ignored);
}

}  // namespace ulvek
