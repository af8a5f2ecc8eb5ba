/*
 * Decides whether an unpacked firmware file may be sent by comparing it with what the archive's
 * directory records. ExpectFromArchive collects size and CRC-32 for the wanted names, and
 * FirmwareFileProblem later holds a file on disk against them. The caller fills in the unpacker's
 * success in between, which decides only for files without an archive entry.
 */
#include "firmware/firmware_check.h"

#include <cstdio>
#include <set>
#include <system_error>

#include "firmware/crc32.h"
#include "firmware/zip_directory.h"
#include "platform/file_links.h"
#include "platform/system_text.h"

namespace ulvek {
namespace {

// Pads to eight digits, so 0x1a2b gives "00001a2b"; the ninth byte of the buffer is for the
// terminating zero.
std::string Hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// The name as the unpacker writes it: UTF-8 as stored where the archive says so (or where the
// bytes are plain ASCII), else in the system's code page.
std::string NameOnDisk(const ZipMember& member) {
  if (member.utf8Name) return member.name;
  for (const char c : member.name) {
    if (static_cast<unsigned char>(c) >= 0x80) return platform::FromSystemCodePage(member.name);
  }
  return member.name;
}

}  // namespace

UnpackedFirmware ExpectFromArchive(std::string_view plainArchive,
                                   const std::vector<std::string>& names) {
  UnpackedFirmware unpacked;
  const std::optional<std::vector<ZipMember>> members = ReadZipDirectory(plainArchive);
  // With no entries and archiveRead still false, every later check falls back on whether the
  // unpacker succeeded.
  if (!members) return unpacked;
  unpacked.archiveRead = true;
  const std::set<std::string> wanted(names.begin(), names.end());
  std::set<std::string> twice;
  for (const ZipMember& member : *members) {
    if (member.isFolder) continue;
    const std::string name = NameOnDisk(member);
    if (wanted.count(name) == 0) continue;
    ArchivedFile file;
    file.size = member.size;
    if (member.crcKnown) file.crc32 = member.crc32;
    // A name stored twice leaves open which copy the unpacker kept: the archive cannot say.
    if (!unpacked.archived.emplace(name, file).second) twice.insert(name);
  }
  // Erased only after the loop: dropping a name at its second copy would let a third one in as if
  // it were unique.
  for (const std::string& name : twice) unpacked.archived.erase(name);
  return unpacked;
}

std::optional<std::string> FirmwareFileProblem(const std::filesystem::path& path,
                                               const std::string& name,
                                               const UnpackedFirmware& unpacked) {
  std::error_code error;
  // Links are looked for first because exists() follows them: a link to a missing target would
  // otherwise be reported as a file never produced.
  if (platform::IsLink(path) || platform::IsLink(path.parent_path())) {
    return "a link the unpacker left instead of a file; links are never sent";
  }
  if (!std::filesystem::exists(path, error)) return "the unpacker did not produce " + name;
  if (!platform::IsPlainFile(path) || !platform::IsRealFolder(path.parent_path())) {
    return "not a plain file; only plain files are sent";
  }
  const auto archived = unpacked.archived.find(name);
  // Names stored twice also end up here, since ExpectFromArchive dropped them.
  if (archived == unpacked.archived.end()) {
    if (unpacked.unpackerSucceeded) return std::nullopt;
    return "the unpacker failed, and the archive does not tell what the file must hold";
  }
  const ArchivedFile& expected = archived->second;
  // A file already read whole needs only its size compared. If it differs or cannot be read, the
  // full check below runs and finds the reason.
  if (unpacked.checkedWhole.contains(name) &&
      std::filesystem::file_size(path, error) == expected.size && !error) {
    return std::nullopt;
  }
  const std::optional<FileDigest> digest = DigestOfFile(path);
  if (!digest) return "cannot read the unpacked file";
  // A short file gets its own message, for example 900 of 1000 bytes, because it points to
  // unpacking that stopped early.
  if (digest->size < expected.size) {
    return "the unpacker left it incomplete (" + std::to_string(digest->size) + " of " +
           std::to_string(expected.size) + " bytes)";
  }
  if (digest->size != expected.size) {
    return "the unpacked file has " + std::to_string(digest->size) + " bytes, the archive says " +
           std::to_string(expected.size);
  }
  // Sizes are equal by now. Where the archive keeps no CRC-32, the matching size alone lets the
  // file pass.
  if (expected.crc32 && digest->crc32 != *expected.crc32) {
    return "the unpacked file differs from the archive (CRC-32 " + Hex32(digest->crc32) +
           ", the archive says " + Hex32(*expected.crc32) + ")";
  }
  return std::nullopt;
}

}  // namespace ulvek
