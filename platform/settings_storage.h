#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// How a settings file is stored: the line end of a new file, and replacing a file's contents so
// that a reader sees either the old file or the new one, never a part.
namespace ulvek::platform {

// CR LF on Windows, where the files are also edited with the system's own tools; LF elsewhere.
std::string_view NewFileLineEnd();

// Writes `bytes` to a new temporary file beside `target`, flushes it to disk and puts it in
// `target`'s place. Only the user's own account may read the result: a new file is made so
// (0600), an existing target keeps its owner's rights and loses those of others (on Windows the
// file keeps the rights it had, or those of its folder). A link at `target` is replaced, not
// followed: callers resolve links first. False when nothing was changed.
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes,
                         bool targetExists);

// A name for a temporary file beside `target`, unlikely to exist already.
std::string TemporaryNameBeside(const std::filesystem::path& target);

}  // namespace ulvek::platform
