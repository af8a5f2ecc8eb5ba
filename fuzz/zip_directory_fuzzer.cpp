// The central directory of a package's plain archive: any bytes. What is read lies within the
// input, and what the firmware check expects of a file comes from exactly one entry of it.

#include <string>
#include <vector>

#include "firmware/firmware_check.h"
#include "firmware/zip_directory.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = ulvek::fuzz::AsText(data, size);
  const auto members = ulvek::ReadZipDirectory(input);
  if (members) {
    // Each entry takes at least its 46-byte header, and its name is bytes of the input.
    FUZZ_REQUIRE(members->size() * 46 <= input.size(), input);
    for (const ulvek::ZipMember& member : *members) {
      FUZZ_REQUIRE(input.find(member.name) != std::string_view::npos, input);
    }
  }
  std::vector<std::string> names;
  if (members) {
    for (const ulvek::ZipMember& member : *members) names.push_back(member.name);
  }
  names.emplace_back("P.zip.gz");
  const ulvek::UnpackedFirmware unpacked = ulvek::ExpectFromArchive(input, names);
  FUZZ_REQUIRE(unpacked.archiveRead == members.has_value(), input);
  for (const auto& [name, file] : unpacked.archived) {
    size_t entries = 0;
    for (const ulvek::ZipMember& member : *members) {
      if (!member.isFolder && member.name == name) {
        ++entries;
        FUZZ_REQUIRE(member.size == file.size, input);
      }
    }
    // A name stored in another code page is read in the system's; here that is UTF-8 already.
    FUZZ_REQUIRE(entries <= 1, input);
  }
  return 0;
}
