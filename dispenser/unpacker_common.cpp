#include <string_view>
#include <system_error>

#include "dispenser/folder_tree.h"
#include "dispenser/unpacker.h"
#include "platform/process.h"

namespace ulvek {
namespace {

#ifdef _WIN32
constexpr std::string_view kUnpackerBatch = "rar.bat";
#else
constexpr std::string_view kUnpackerBatch = "rar.sh";
#endif

// One word for sh: inside single quotes nothing is special, and a quote itself is closed,
// escaped and reopened ('\''), so no folder name can change what a line does.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// A relative folder starting with "-" would be read as an option by mkdir, cp, cd and sh.
std::string SafeFolderText(const std::filesystem::path& folder) {
  std::string text = folder.generic_string();
  if (!folder.is_absolute() && !text.empty() && text.front() == '-') text.insert(0, "./");
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

void Unpacker::HoldScratchFolder(const std::filesystem::path& folder) {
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

std::string WindowsUnpackScriptText() {
  // Each line ends in a blank before CR LF; the unpacker's batch has always been written so.
  return "mkdir C:\\ZTEMP\\7z \r\n"
         "XCOPY .\\7z C:\\ZTEMP\\7z /s /e /y \r\n"
         "copy .\\rar.bat C:\\ZTEMP\\ \r\n"
         "cd /d C:\\ZTEMP \r\n"
         "call C:\\ZTEMP\\rar.bat \r\n";
}

std::string PosixUnpackScriptText(const std::filesystem::path& scratchFolder) {
  const std::string folder = SafeFolderText(scratchFolder);
  // Without a scratch folder the steps would copy into the root folder; refuse to run at all.
  if (folder.empty()) return "exit 1\n";
  const std::string sevenZip = ShellQuoted(folder + "/7z");
  const std::string quotedFolder = ShellQuoted(folder);
  return "mkdir -p " + sevenZip + "\n" +                      //
         "cp -R ./7z/. " + sevenZip + "\n" +                  //
         "cp ./rar.sh " + ShellQuoted(folder + "/") + "\n" +  //
         "cd " + quotedFolder + " || exit 1\n" +              //
         "sh " + ShellQuoted(folder + "/rar.sh") + "\n";
}

std::filesystem::path UnpackerFolderFor(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& workingFolder) {
  std::error_code error;
  if (!programFolder.empty() &&
      std::filesystem::is_regular_file(programFolder / kUnpackerBatch, error)) {
    return programFolder;
  }
  return workingFolder;
}

std::filesystem::path DefaultUnpackerFolder() {
  return UnpackerFolderFor(platform::RunningExecutable().parent_path(), ".");
}

}  // namespace ulvek
