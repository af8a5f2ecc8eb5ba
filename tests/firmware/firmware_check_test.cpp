// The checks that only whole firmware files go to a dispenser: the CRC-32, the zip archive's own
// directory, and the verdict on each unpacked file.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "firmware/crc32.h"
#include "firmware/firmware_check.h"
#include "firmware/zip_directory.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

std::uint32_t CrcOf(std::string_view bytes) {
  Crc32 crc;
  crc.Add(bytes);
  return crc.Value();
}

// The last check feeds the nine digits in four pieces, one of them empty: the running value must
// not depend on where the input is split, and an empty piece must leave it alone.
TEST(Crc32Test, KnownValuesAndPieceByPiece) {
  EXPECT_EQ(CrcOf(""), 0x00000000u);
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(CrcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(CrcOf(std::string(32, '\0')), 0x190A55ADu);
  Crc32 pieces;
  for (const char* piece : {"1234", "", "5", "6789"}) pieces.Add(piece);
  EXPECT_EQ(pieces.Value(), 0xCBF43926u);
}

// A small zip writer for crafted archives: stored entries, optionally with ZIP64 fields.
struct Entry {
  std::string name;
  std::string data;
  bool utf8 = false;
  bool zip64Sizes = false;  // sizes as all ones, the real ones in the ZIP64 extra field
  // Only written into the headers. The data is stored as it is whatever this says, so 99 makes an
  // entry claim a method without its data following it.
  std::uint16_t method = 0;
};

// Zip fields are little-endian, so the lowest byte goes first: 0x04034b50 in 4 bytes becomes 50 4B
// 03 04, which is "PK\x03\x04". Bits beyond `width` bytes are dropped silently.
void Put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct ZipShape {
  std::string prefix;      // bytes before the archive (a self-extracting stub)
  std::string comment;     // the archive's comment
  bool zip64End = false;   // a ZIP64 end record and locator before the end record
  // Negative means "use the real count", so 0 can still be stated as a false count.
  int statedEntries = -1;  // the end record's entry count, when not the real one
  std::string trailing;    // bytes after the comment the end record does not account for
};

// Writes the local headers and data straight to `out` and gathers the matching directory entries
// in `directory`, which can only follow once all data is placed. After it come the optional ZIP64
// records, the end record, the comment and the trailing bytes, in the order a reader walks back
// through from the end.
std::string Zip(const std::vector<Entry>& entries, const ZipShape& shape = {}) {
  std::string out = shape.prefix;
  std::string directory;
  for (const Entry& entry : entries) {
    const std::uint64_t offset = out.size();
    const std::uint32_t crc = CrcOf(entry.data);
    // Bit 11 marks the name as UTF-8.
    const std::uint16_t flags = entry.utf8 ? (1u << 11) : 0;
    // All ones in a 32-bit size field tells the reader to take the size from the ZIP64 extra field
    // instead.
    const std::uint32_t size = entry.zip64Sizes ? 0xFFFFFFFFu : entry.data.size();
    std::string extra;
    if (entry.zip64Sizes) {
      // Header ID 1 is the ZIP64 field and 16 the length of what follows: the unpacked and the
      // packed size, 8 bytes each. The two are equal because entries are stored. The same field
      // goes into the local header and the directory entry.
      Put(extra, 1, 2);
      Put(extra, 16, 2);
      Put(extra, entry.data.size(), 8);
      Put(extra, entry.data.size(), 8);
    }
    Put(out, 0x04034b50, 4);
    Put(out, 20, 2);
    Put(out, flags, 2);
    Put(out, entry.method, 2);
    Put(out, 0, 4);
    Put(out, crc, 4);
    Put(out, size, 4);
    Put(out, size, 4);
    Put(out, entry.name.size(), 2);
    Put(out, extra.size(), 2);
    out += entry.name + extra + entry.data;

    Put(directory, 0x02014b50, 4);
    Put(directory, 20, 2);
    Put(directory, 20, 2);
    Put(directory, flags, 2);
    Put(directory, entry.method, 2);
    Put(directory, 0, 4);
    Put(directory, crc, 4);
    Put(directory, size, 4);
    Put(directory, size, 4);
    Put(directory, entry.name.size(), 2);
    Put(directory, extra.size(), 2);
    Put(directory, 0, 2);  // comment
    Put(directory, 0, 2);  // disk
    Put(directory, 0, 2);  // internal attributes
    Put(directory, 0, 4);  // external attributes
    // Offsets count from the start of the archive proper, not of the file. Behind a 3000-byte stub
    // the first entry sits at byte 3000 but is stated as 0, so a reader has to work out the shift
    // itself.
    Put(directory, offset - shape.prefix.size(), 4);
    directory += entry.name + extra;
  }
  const std::uint64_t directoryOffset = out.size() - shape.prefix.size();
  out += directory;
  const std::uint64_t count = shape.statedEntries >= 0 ? shape.statedEntries : entries.size();
  if (shape.zip64End) {
    const std::uint64_t recordOffset = out.size() - shape.prefix.size();
    Put(out, 0x06064b50, 4);
    // The record's size leaves out the signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes
    // follow.
    Put(out, 44, 8);
    Put(out, 45, 2);
    Put(out, 45, 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, count, 8);
    Put(out, count, 8);
    Put(out, directory.size(), 8);
    Put(out, directoryOffset, 8);
    // The locator comes right before the end record and leads the reader back to the ZIP64 record,
    // again by an offset that leaves out the prefix.
    Put(out, 0x07064b50, 4);
    Put(out, 0, 4);
    Put(out, recordOffset, 8);
    Put(out, 1, 4);
  }
  Put(out, 0x06054b50, 4);
  Put(out, 0, 2);
  Put(out, 0, 2);
  // With a ZIP64 record the end record holds all ones, so the true count, size and offset can only
  // come from that record. A stated count goes wherever the real one would, in both the per-disk
  // and the total field.
  Put(out, shape.zip64End ? 0xFFFF : count, 2);
  Put(out, shape.zip64End ? 0xFFFF : count, 2);
  Put(out, shape.zip64End ? 0xFFFFFFFF : directory.size(), 4);
  Put(out, shape.zip64End ? 0xFFFFFFFF : directoryOffset, 4);
  Put(out, shape.comment.size(), 2);
  // The length field above covers the comment alone, so trailing bytes contradict it.
  return out + shape.comment + shape.trailing;
}

// The usual shape with one thing changed.
template <typename Change>
ZipShape Shaped(Change change) {
  ZipShape shape;
  change(shape);
  return shape;
}

// The tests below rely on these lengths, 26 and 9 bytes, and on the second entry's CRC-32, the
// well-known check value 0xCBF43926.
const std::vector<Entry> kFirmware = {{"P.zip.gz", "gzip bytes of the firmware"},
                                      {"P.zip.ai", "123456789"}};

TEST(ZipDirectoryTest, ReadsTheMembersOfEveryShapeOfArchive) {
  const struct {
    const char* name;
    std::string archive;
  } cases[] = {
      {"plain", Zip(kFirmware)},
      {"with a comment", Zip(kFirmware, Shaped([](ZipShape& z) {
                               // The comment contains the end record's own signature. A reader
                               // searching backwards from the end meets this one first and must
                               // see that it starts no valid record.
                               z.comment = "built by the vendor PK\x05\x06 tool";
                             }))},
      {"after a self-extracting stub",
       Zip(kFirmware, Shaped([](ZipShape& z) { z.prefix = std::string(3000, 'M'); }))},
      {"ZIP64 sizes", Zip({{"P.zip.gz", "gzip bytes of the firmware", false, true},
                           {"P.zip.ai", "123456789", false, true}})},
      {"ZIP64 end record", Zip(kFirmware, Shaped([](ZipShape& z) { z.zip64End = true; }))},
  };
  // The archives differ only in their wrapping, so the same names, sizes and sums must come out of
  // each, in directory order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto members = ReadZipDirectory(c.archive);
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].name, "P.zip.gz");
    EXPECT_EQ((*members)[0].size, 26u);
    EXPECT_EQ((*members)[0].crc32, CrcOf("gzip bytes of the firmware"));
    EXPECT_EQ((*members)[1].name, "P.zip.ai");
    EXPECT_EQ((*members)[1].size, 9u);
    EXPECT_EQ((*members)[1].crc32, 0xCBF43926u);
  }
}

TEST(ZipDirectoryTest, RefusesWhatItCannotVouchFor) {
  const std::string whole = Zip(kFirmware);
  std::string splitDisk = whole;
  // Without a comment the end record is the last 22 bytes, and the disk number follows its 4-byte
  // signature: 22 - 4 = 18 from the end.
  splitDisk[splitDisk.size() - 18] = 1;  // number of this disk
  std::string nameTooLong = whole;
  // The first directory entry's name length runs past the directory.
  const std::size_t entry = whole.find(std::string("PK\x01\x02", 4));
  // The name length is at byte 28 of a directory entry. Its low byte becomes 255 in place of 8,
  // far more than the directory has left.
  nameTooLong[entry + 28] = '\xFF';
  // The directory holds two entries of 46 + 8 bytes, 108 in all, and the end record says so. The
  // cut case keeps 20 of them before an unchanged end record, and a stated count of 1 leaves 54
  // bytes unexplained. Each case must be refused as a whole, not answered with the members that
  // could be read.
  const struct {
    const char* name;
    std::string archive;
  } cases[] = {
      {"nothing", ""},
      {"no archive", "this is a text file, not a zip archive at all"},
      {"scrambled", std::string(whole.rbegin(), whole.rend())},
      {"cut in the directory", whole.substr(0, entry + 20) + whole.substr(whole.size() - 22)},
      {"more entries stated than stored",
       Zip(kFirmware, Shaped([](ZipShape& z) { z.statedEntries = 3; }))},
      {"fewer entries stated than stored",
       Zip(kFirmware, Shaped([](ZipShape& z) { z.statedEntries = 1; }))},
      {"bytes after the comment", Zip(kFirmware, Shaped([](ZipShape& z) { z.trailing = "xyz"; }))},
      {"split across disks", splitDisk},
      {"a name running past the directory", nameTooLong},
      {"only an end record", whole.substr(whole.size() - 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadZipDirectory(c.archive).has_value());
  }
  // An archive with no members is readable: it says nothing of any file.
  const auto empty = ReadZipDirectory(Zip({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(ZipDirectoryTest, ExpectationsNameOnlyFilesTheArchiveHoldsOnceAtItsTop) {
  const std::string archive = Zip({{"P.zip.gz", "gz"},
                                   {"P.zip.ai/", ""},  // a folder of that name
                                   {"sub/P.zip.ai", "elsewhere"},
                                   {"P.zip.ai", "first copy"},
                                   {"P.zip.ai", "second copy"},
                                   {"notes.txt", "other"},
                                   {"\xE5\x9B\xBA\xE4\xBB\xB6.gz", "named in UTF-8", true},
                                   {"aes.gz", "encrypted", false, false, 99}});
  // Names must match in full, so neither the folder entry "P.zip.ai/" nor "sub/P.zip.ai" counts
  // for "P.zip.ai".
  const UnpackedFirmware unpacked = ExpectFromArchive(
      archive, {"P.zip.gz", "P.zip.ai", "\xE5\x9B\xBA\xE4\xBB\xB6.gz", "aes.gz", "absent.gz"});
  EXPECT_TRUE(unpacked.archiveRead);
  EXPECT_FALSE(unpacked.unpackerSucceeded);
  ASSERT_EQ(unpacked.archived.count("P.zip.gz"), 1u);
  EXPECT_EQ(unpacked.archived.at("P.zip.gz").size, 2u);
  EXPECT_EQ(unpacked.archived.at("P.zip.gz").crc32, CrcOf("gz"));
  EXPECT_EQ(unpacked.archived.count("P.zip.ai"), 0u) << "stored twice: the archive cannot say";
  EXPECT_EQ(unpacked.archived.count("\xE5\x9B\xBA\xE4\xBB\xB6.gz"), 1u);
  ASSERT_EQ(unpacked.archived.count("aes.gz"), 1u);
  // Method 99 marks an encrypted member, whose size is kept but whose CRC-32 is not used; such a
  // file can then be judged by size alone.
  EXPECT_FALSE(unpacked.archived.at("aes.gz").crc32.has_value());
  EXPECT_EQ(unpacked.archived.count("absent.gz"), 0u);

  EXPECT_FALSE(ExpectFromArchive("no archive", {"P.zip.gz"}).archiveRead);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are on disk before a
  // check reads them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FirmwareFileProblemTest, OnlyAWholeFileMayGo) {
  const std::string firmware(5000, 'F');
  // The unpacker is marked as failed here, yet a file that matches the archive may go: size and
  // CRC-32 outweigh how the unpacker ended.
  const UnpackedFirmware archived{true, {{"P.zip.gz", {5000, CrcOf(firmware)}}}, false};
  const UnpackedFirmware sizeOnly{true, {{"P.zip.gz", {5000, std::nullopt}}}, false};
  // Read whole once already (the shared copy of a station run): later checks look at its size.
  const UnpackedFirmware checkedBefore{
      true, {{"P.zip.gz", {5000, CrcOf(firmware)}}}, false, {"P.zip.gz"}};
  // The archive was read but names no such file. Only the unpacker's success is left to go by,
  // just as when the archive cannot be read.
  const UnpackedFirmware silentArchive{true, {}, true};
  const UnpackedFirmware silentArchiveFailedUnpacker{true, {}, false};
  const UnpackedFirmware noArchive{false, {}, true};
  const UnpackedFirmware noArchiveFailedUnpacker{false, {}, false};
  std::string otherBytes = firmware;
  // One byte changed in the middle keeps the size at 5000, so only the CRC-32 can tell the files
  // apart.
  otherBytes[2500] = 'x';
  const struct {
    const char* name;
    std::optional<std::string> content;  // none: the unpacker left no file
    UnpackedFirmware unpacked;
    std::optional<std::string> problem;  // the start of the problem; none: the file may go
  } cases[] = {
      {"whole", firmware, archived, std::nullopt},
      {"whole, and an unpacker that failed later", firmware, archived, std::nullopt},
      {"cut short by a full disk", firmware.substr(0, 4096), archived,
       "the unpacker left it incomplete (4096 of 5000 bytes)"},
      {"empty", "", archived, "the unpacker left it incomplete (0 of 5000 bytes)"},
      {"longer", firmware + "tail", archived,
       "the unpacked file has 5004 bytes, the archive says 5000"},
      {"same size, other bytes", otherBytes, archived,
       "the unpacked file differs from the archive (CRC-32 "},
      {"same size where only the size is known", otherBytes, sizeOnly, std::nullopt},
      {"missing", std::nullopt, archived, "the unpacker did not produce P.zip.gz"},
      {"found whole before", firmware, checkedBefore, std::nullopt},
      {"found whole before, cut short since", firmware.substr(0, 4096), checkedBefore,
       "the unpacker left it incomplete (4096 of 5000 bytes)"},
      {"found whole before, missing since", std::nullopt, checkedBefore,
       "the unpacker did not produce P.zip.gz"},
      {"not in the archive, unpacker succeeded", "anything", silentArchive, std::nullopt},
      {"not in the archive, unpacker failed", "anything", silentArchiveFailedUnpacker,
       "the unpacker failed, and the archive does not tell"},
      {"archive unreadable, unpacker succeeded", "anything", noArchive, std::nullopt},
      {"archive unreadable, unpacker failed", "anything", noArchiveFailedUnpacker,
       "the unpacker failed, and the archive does not tell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no file left by an earlier one turns up in a "missing"
    // case.
    ScratchFolder scratch;
    const fs::path file = scratch / "P.zip" / "P.zip.gz";
    fs::create_directories(file.parent_path());
    if (c.content) WriteFile(file, *c.content);
    const std::optional<std::string> problem = FirmwareFileProblem(file, "P.zip.gz", c.unpacked);
    // Both must agree on whether there is a problem before the texts are compared, since
    // `*c.problem` below needs a value.
    ASSERT_EQ(problem.has_value(), c.problem.has_value()) << problem.value_or("(none)");
    if (problem) {
      // rfind from position 0 matches only at the start; the rest of the message, such as the CRC
      // values, is left open.
      EXPECT_EQ(problem->rfind(*c.problem, 0), 0u) << *problem;
    }
  }
}

#ifndef _WIN32
// An unpacker that restores links (unzip does) must not send what they lead to: a file of the
// system, or a copy of the very firmware the archive holds.
TEST(FirmwareFileProblemTest, LinksAndOtherNonFilesNeverGo) {
  const std::string firmware(5000, 'F');
  // Size, CRC-32 and the unpacker's success all speak for the file, so only its being a link or a
  // non-file can cause the refusal. `silent` does the same for the path without an archive.
  const UnpackedFirmware archived{true, {{"P.zip.gz", {5000, CrcOf(firmware)}}}, true};
  const UnpackedFirmware silent{false, {}, true};
  for (const UnpackedFirmware& unpacked : {archived, silent}) {
    ScratchFolder scratch;
    WriteFile(scratch / "elsewhere" / "P.zip.gz", firmware);
    const fs::path folder = scratch / "P.zip";
    fs::create_directories(folder);

    fs::create_symlink("/etc/hostname", folder / "P.zip.gz");
    EXPECT_NE(FirmwareFileProblem(folder / "P.zip.gz", "P.zip.gz", unpacked), std::nullopt);
    fs::remove(folder / "P.zip.gz");

    // The target matches the archive byte for byte; a check that followed the link would let it
    // go.
    fs::create_symlink(scratch / "elsewhere" / "P.zip.gz", folder / "P.zip.gz");
    EXPECT_NE(FirmwareFileProblem(folder / "P.zip.gz", "P.zip.gz", unpacked), std::nullopt);
    fs::remove(folder / "P.zip.gz");

    // Opening a FIFO for reading blocks until a writer comes, so the kind of file must be settled
    // before any open, or this test would hang.
    ASSERT_EQ(::mkfifo((folder / "P.zip.gz").c_str(), 0600), 0);
    EXPECT_NE(FirmwareFileProblem(folder / "P.zip.gz", "P.zip.gz", unpacked), std::nullopt);
    fs::remove(folder / "P.zip.gz");

    // The version's folder itself a link to a folder that holds a fitting file.
    fs::remove(folder);
    // Here the last part of the path is a regular file and only its parent is a link, so looking
    // at the file alone is not enough.
    fs::create_directory_symlink(scratch / "elsewhere", folder);
    EXPECT_NE(FirmwareFileProblem(folder / "P.zip.gz", "P.zip.gz", unpacked), std::nullopt);
    // Without the links, the same file may go.
    EXPECT_EQ(FirmwareFileProblem(scratch / "elsewhere" / "P.zip.gz", "P.zip.gz", unpacked),
              std::nullopt);
  }
}
#endif

}  // namespace
}  // namespace ulvek
