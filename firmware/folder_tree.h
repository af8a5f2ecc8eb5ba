#pragma once

#include <filesystem>

namespace ulvek {

// Deletes every file and subfolder below `folder`, at any depth; the folder itself stays.
// Errors are ignored and the walk goes on; links are removed, never followed.
void DeleteFolderTree(const std::filesystem::path& folder);

// DeleteFolderTree, then the folder itself; what cannot be deleted stays.
void RemoveFolderTree(const std::filesystem::path& folder);

}  // namespace ulvek
