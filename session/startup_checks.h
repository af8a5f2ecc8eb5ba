#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings/language.h"

namespace ulvek {

// What a program of this tool does once at start, before it touches a dispenser: it removes the
// scratch folders earlier runs left behind (RemoveAbandonedScratchFolders), and it names a
// deployment file that other accounts can read. Returns a line for each, in `language`, for the
// dialog's log or the command line's warnings.
std::vector<std::string> StartupNotices(const std::filesystem::path& deployFile, Language language);

}  // namespace ulvek
