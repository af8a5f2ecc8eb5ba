#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scratch_folders.h"
#include "platform/unpacking.h"

namespace ulvek {

// The external unpacker: a script that copies the unpacking program beside the plain archive in
// the scratch folder and runs it there, so that "<E>/<E>.gz" and "<E>/<E>.ai" appear in the
// scratch folder. The system's side of it is in platform/unpacking.h; tests put an unpacker of
// their own behind this interface.
class Unpacker {
 public:
  virtual ~Unpacker() = default;

  // Creates the scratch folder if needed and returns its path ("C:\ZTEMP" on Windows; a folder
  // private to the user elsewhere). Empty when it cannot be created.
  virtual std::filesystem::path PrepareScratchFolder() = 0;
  // The scratch folder of the last PrepareScratchFolder (empty before).
  virtual std::filesystem::path ScratchFolder() const = 0;
  // Empties and removes the scratch folder, letting go of it first; what cannot be deleted stays.
  void RemoveScratchFolder();

  // The unpacking script's file name in the local folder ("shell.bat" / "shell.sh") and its text.
  virtual std::string ScriptName() const = 0;
  virtual std::string ScriptText() const = 0;

  // How a run of the unpacking script ended.
  using ScriptEnd = platform::ScriptEnd;

  // Starts the script (in `workFolder`, where the unpacker's own files lie) and waits until it has
  // finished, at most `timeout`.
  virtual ScriptEnd RunScript(const std::filesystem::path& scriptPath,
                              const std::filesystem::path& workFolder,
                              std::chrono::milliseconds timeout) = 0;

  // When set, RunScript stops the script soon after the flag rises.
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

 protected:
  bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }
  const std::atomic<bool>* CancelFlag() const { return cancel_; }
  // Marks `folder` as in use by this program for as long as it is the scratch folder, so that no
  // other instance takes it for a leftover (see RemoveAbandonedScratchFolders).
  void HoldScratchFolder(const std::filesystem::path& folder);

 private:
  const std::atomic<bool>* cancel_ = nullptr;
  platform::FolderHold hold_;
  std::filesystem::path heldFolder_;
};

// The unpacker of the platform the program is built for.
std::unique_ptr<Unpacker> MakePlatformUnpacker();

// Where the unpacker's own files lie (rar.bat and 7z\ on Windows, rar.sh and 7z/ elsewhere):
// beside the programs when they are there, as in the unzipped tool or an installation (under
// Program Files only administrators can change them); else in the working folder.
std::filesystem::path UnpackerFolderFor(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& workingFolder);
// The same for the running program and "." as the working folder.
std::filesystem::path DefaultUnpackerFolder();

// The prefix of the private folders in which the command line keeps each run's working files.
inline constexpr std::string_view kRunFolderPrefix = "ulvek-upgrade";

// Every existing folder that by its place and name may be a scratch or run folder of this tool
// (checked further before anything is removed).
std::vector<std::filesystem::path> PossibleScratchFolders();

// Removes the scratch and run folders that earlier runs of this tool left behind when they ended
// without cleaning up (killed, crashed, a power cut): folders of this user that no running
// instance holds. A folder without a lock goes only once it has not changed for an hour. Returns
// how many were removed.
std::size_t RemoveAbandonedScratchFolders();

}  // namespace ulvek
