#include "platform/unpacking.h"

namespace ulvek::platform {
namespace {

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

}  // namespace ulvek::platform
