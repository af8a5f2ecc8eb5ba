#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulvek {

// What a package's plain archive says of one file in it.
struct ArchivedFile {
  std::uint64_t size = 0;
  std::optional<std::uint32_t> crc32;  // empty where the archive does not keep it
};

// What is known of a version's firmware files once the unpacker has run, before each is checked:
// what the archive's own directory says of them, and how the unpacker ended.
struct UnpackedFirmware {
  bool archiveRead = false;  // the archive's directory could be read
  // The files the archive holds exactly once at its top, by file name (UTF-8).
  std::map<std::string, ArchivedFile> archived;
  bool unpackerSucceeded = false;  // the unpacking script ended with status 0
  // Unpacked files already read whole and found as the archive says (size and CRC-32), in a
  // folder only this program writes to: later checks of the same files look at their size only.
  std::set<std::string> checkedWhole = {};
};

// Reads the plain archive's directory for the files named `names` (UTF-8), as the unpacker
// extracts them into a folder of their own. A name stored in another code page than UTF-8 is read
// in the system's.
UnpackedFirmware ExpectFromArchive(std::string_view plainArchive,
                                   const std::vector<std::string>& names);

// Whether the unpacked file `path` (named `name` in the archive) may go to the dispenser. It must
// be a file of its own, not a link, in a folder that is not a link either. Where the archive says
// what it holds, its size and CRC-32 must be that; where it does not, the unpacker must have
// succeeded. Empty when the file may go; else why not, without the file's name.
std::optional<std::string> FirmwareFileProblem(const std::filesystem::path& path,
                                               const std::string& name,
                                               const UnpackedFirmware& unpacked);

}  // namespace ulvek
