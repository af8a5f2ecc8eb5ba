#pragma once

#include <QStringList>
#include <filesystem>

namespace ulvek {

// The packages to choose from: the names in the download folder (files and folders alike),
// ordered without regard to letter case. A folder that vanishes or cannot be read part-way gives
// what was read so far.
QStringList ListVersionFolder(const std::filesystem::path& folder);

}  // namespace ulvek
