/*
 * Handles the scratch folder's hold and removal for unpackers in general, and passes the
 * system-specific steps to the platform layer. PrepareScratchFolder comes first: it stores the
 * path from which the script text is later built, and puts a hold on the folder. Removal drops
 * that hold before deleting, so a later preparation takes a new one.
 */
#include "firmware/unpacker.h"

#include <system_error>

#include "firmware/folder_tree.h"
#include "platform/process.h"

namespace ulvek {
namespace {

// The unpacker of the system the program runs on.
class PlatformUnpacker final : public Unpacker {
 public:
  std::filesystem::path PrepareScratchFolder() override {
    scratch_ = platform::PrepareScratchFolder(scratch_);
    if (!scratch_.empty()) HoldScratchFolder(scratch_);
    return scratch_;
  }

  std::filesystem::path ScratchFolder() const override { return scratch_; }

  std::string ScriptName() const override { return platform::UnpackScriptName(); }

  std::string ScriptText() const override { return platform::UnpackScriptText(scratch_); }

  ScriptEnd RunScript(const std::filesystem::path& scriptPath,
                      const std::filesystem::path& workFolder,
                      std::chrono::milliseconds timeout) override {
    return platform::RunUnpackScript(scriptPath, workFolder, timeout, CancelFlag());
  }

 private:
  std::filesystem::path scratch_;
};

}  // namespace

void Unpacker::HoldScratchFolder(const std::filesystem::path& folder) {
  // Preparing the same folder again keeps the existing hold. held() is asked too, because
  // heldFolder_ is set before Take and so says nothing of its outcome.
  if (hold_.held() && heldFolder_ == folder) return;
  hold_.Release();
  heldFolder_ = folder;
  platform::FolderHold::Result result{};
  hold_ = platform::FolderHold::Take(folder, true, result);
}

void Unpacker::RemoveScratchFolder() {
  hold_.Release();
  heldFolder_.clear();
  const std::filesystem::path scratch = ScratchFolder();
  if (!scratch.empty()) RemoveFolderTree(scratch);
}

std::filesystem::path UnpackerFolderFor(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& workingFolder) {
  std::error_code error;
  // With an empty program folder the batch name alone would be looked up in the current directory.
  // The error_code overload turns a failed lookup into false instead of an exception.
  if (!programFolder.empty() &&
      std::filesystem::is_regular_file(programFolder / platform::UnpackerBatchName(), error)) {
    return programFolder;
  }
  return workingFolder;
}

std::filesystem::path DefaultUnpackerFolder() {
  return UnpackerFolderFor(platform::RunningExecutable().parent_path(), ".");
}

std::unique_ptr<Unpacker> MakePlatformUnpacker() { return std::make_unique<PlatformUnpacker>(); }

std::vector<std::filesystem::path> PossibleScratchFolders() {
  return platform::PossibleScratchFolders(kRunFolderPrefix);
}

}  // namespace ulvek
