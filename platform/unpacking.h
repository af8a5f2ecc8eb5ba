#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The system's side of the external unpacker: where its scratch folder lies, the script that
// copies the unpacking program there and runs it, and starting and stopping that script. Windows
// runs a batch under C:\ZTEMP; elsewhere a sh script runs in a folder private to the user.
namespace ulvek::platform {

// The unpacker's own batch, beside its 7z folder: "rar.bat" on Windows, "rar.sh" elsewhere.
std::string_view UnpackerBatchName();

// The unpacking script's file name in the local folder ("shell.bat" / "shell.sh") and its text
// for `scratchFolder`.
std::string UnpackScriptName();
std::string UnpackScriptText(const std::filesystem::path& scratchFolder);

// The Windows batch text (five lines, each ending in a blank and CR LF; 122 bytes). Built on every
// platform so that it can be checked everywhere.
std::string WindowsUnpackScriptText();

// The POSIX script text for a given scratch folder: the same five steps in sh.
std::string PosixUnpackScriptText(const std::filesystem::path& scratchFolder);

// The scratch folder, created if needed: "C:\ZTEMP" on Windows; elsewhere `current` when it is
// still a private folder of ours, else a new one private to the user. Empty when none can be had.
std::filesystem::path PrepareScratchFolder(const std::filesystem::path& current);

// How a run of the unpacking script ended.
enum class ScriptEnd {
  kSucceeded,  // it exited with status 0
  kFailed,     // it ended by itself with another status (the unpacker may still have done its work)
  kNotStarted,  // it could not be started
  kStopped,     // it ran too long, or the cancel flag rose: it was stopped, with what it started
};

// Starts the script (in `workFolder`, where the unpacker's own files lie) and waits until it has
// finished, at most `timeout`; stops it soon after `cancel` (when not null) rises.
ScriptEnd RunUnpackScript(const std::filesystem::path& scriptPath,
                          const std::filesystem::path& workFolder,
                          std::chrono::milliseconds timeout, const std::atomic<bool>* cancel);

// Every existing folder that by its place and name may be a scratch folder, or a private folder
// of a run whose name starts with `runFolderPrefix` and "-".
std::vector<std::filesystem::path> PossibleScratchFolders(std::string_view runFolderPrefix);

}  // namespace ulvek::platform
