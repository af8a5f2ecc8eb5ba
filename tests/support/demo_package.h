#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ulvek::testing {

// Makes the demo firmware package `name` in `folder` (created when missing) with
// scripts/make_demo_package.py, scrambled with the package factor of the example deployment
// file. `extraArgs` go to the package maker: --size, --package-size, --ai-size, --empty-archive,
// --parts-out DIR, ... Throws std::runtime_error with the maker's own message when it fails.
void MakeDemoPackage(const std::filesystem::path& folder, const std::string& name,
                     const std::vector<std::string>& extraArgs = {});

// Copies the sample POSIX unpacker (rar.sh and its 7z/ folder) into `folder`, where the tool
// looks for it: beside the download folder.
void CopySampleUnpacker(const std::filesystem::path& folder);

}  // namespace ulvek::testing
