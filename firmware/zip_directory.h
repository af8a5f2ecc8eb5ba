#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvek {

// One entry of a zip archive's central directory, as far as the tool checks unpacked files by it.
struct ZipMember {
  std::string name;        // the stored bytes: UTF-8 when `utf8Name`, else the archiver's code page
  bool utf8Name = false;   // general purpose flag bit 11
  bool isFolder = false;   // the name ends in "/"
  std::uint64_t size = 0;  // uncompressed size (from the ZIP64 field where the entry has one)
  std::uint32_t crc32 = 0;
  bool crcKnown = true;  // false for WinZip AES entries, which may store 0 instead of the CRC
};

// Reads the central directory of a whole zip archive held in memory: the end record (with its
// comment), the ZIP64 end record where the archive has one, then every entry. Data before the
// archive (a self-extracting stub) is allowed. Empty when the bytes are no zip archive this reader
// can vouch for: a damaged or cut directory, entries that disagree with the end record, an
// archive split across disks. Never reads outside `archive`; its work grows with the directory's
// size only.
std::optional<std::vector<ZipMember>> ReadZipDirectory(std::string_view archive);

}  // namespace ulvek
