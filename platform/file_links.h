#pragma once

#include <filesystem>

// Links in the file system: symbolic links on POSIX; on Windows every reparse point (symbolic
// links and junctions alike), which the standard library there does not report as links.
namespace ulvek::platform {

// True when `path` itself (not what it leads to) is a link. A path that does not exist is not.
bool IsLink(const std::filesystem::path& path);

// True when `path` itself is a folder and not a link to one.
bool IsRealFolder(const std::filesystem::path& path);

// True when `path` itself is a regular file: not a link (to a file or anything else), not a
// folder, device or pipe.
bool IsPlainFile(const std::filesystem::path& path);

// The path a link at `path` finally leads to; empty when it cannot be resolved.
std::filesystem::path LinkDestination(const std::filesystem::path& path);

}  // namespace ulvek::platform
