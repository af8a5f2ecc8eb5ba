/*
 * Lists the members of a zip archive by working backwards from its end. The end record is found
 * first, then the ZIP64 record where a field calls for it, and together they fix where the
 * directory ends and how long it is. The entries are then walked forwards and must fill that space
 * exactly. A failed check gives up the whole archive, so a caller gets a full list or none. Reader
 * does not check bounds when reading, so each position must be proved to lie inside the archive
 * first.
 */
#include "firmware/zip_directory.h"

#include <algorithm>
#include <limits>

namespace ulvek {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
constexpr std::uint16_t kWinZipAesMethod = 99;

// Little-endian fields at a checked position of the archive.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Has(std::uint64_t at, std::uint64_t length) const {
    // Subtracting instead of adding keeps a huge `at` or `length` from wrapping round: with 100
    // bytes, at 90 and length 20, 20 is compared with 10 and refused.
    return at <= bytes_.size() && length <= bytes_.size() - at;
  }
  std::uint64_t Read(std::size_t at, int width) const {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      // Goes from the highest byte down, so the bytes 34 12 (hex) give 0x1234. The cast stops
      // bytes from 0x80 up from being sign-extended over the higher bits.
      value = (value << 8) | static_cast<unsigned char>(bytes_[at + static_cast<std::size_t>(i)]);
    }
    return value;
  }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(Read(at, 2)); }
  std::uint32_t U32(std::size_t at) const { return static_cast<std::uint32_t>(Read(at, 4)); }
  std::uint64_t U64(std::size_t at) const { return Read(at, 8); }
  std::string_view Slice(std::size_t at, std::size_t length) const {
    return bytes_.substr(at, length);
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // as the end record states it
  std::uint64_t endsAt = 0;  // where the (ZIP64) end record lies: the directory ends there
};

// The end of central directory record: the last signature whose comment reaches exactly to the end.
std::optional<std::size_t> FindEndRecord(const Reader& in) {
  if (in.size() < kEndSize) return std::nullopt;
  const std::size_t last = in.size() - kEndSize;
  const std::size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  // Runs from `last` down to `first`, both included; the test comes before the decrement, so it
  // also ends properly when `first` is 0.
  for (std::size_t at = last + 1; at-- > first;) {
    // The length test rejects a signature that merely occurs inside a comment. In an archive of
    // 122 bytes, a record at 90 must state a comment of 10, as 90 + 22 + 10 = 122.
    if (in.U32(at) == kEndSignature && at + kEndSize + in.U16(at + 20) == in.size()) return at;
  }
  return std::nullopt;
}

std::optional<Directory> ReadEnd(const Reader& in) {
  const std::optional<std::size_t> end = FindEndRecord(in);
  if (!end) return std::nullopt;
  const std::size_t at = *end;
  if (in.U16(at + 4) != 0 || in.U16(at + 6) != 0) return std::nullopt;  // split archives
  Directory directory;
  directory.entries = in.U16(at + 10);
  if (in.U16(at + 8) != directory.entries) return std::nullopt;
  directory.size = in.U32(at + 12);
  directory.offset = in.U32(at + 16);
  directory.endsAt = at;
  // All ones in one of these fields means that the real value is in the ZIP64 record; all three
  // are then taken from there.
  const bool zip64 =
      directory.entries == 0xFFFF || directory.size == 0xFFFFFFFF || directory.offset == 0xFFFFFFFF;
  if (!zip64) return directory;

  if (at < kZip64LocatorSize) return std::nullopt;
  // Each step back is preceded by a size test, since the unsigned subtraction would wrap. With the
  // end record at 1000, the locator is at 980 and the ZIP64 record at 924.
  const std::size_t locator = at - kZip64LocatorSize;
  if (in.U32(locator) != kZip64LocatorSignature || in.U32(locator + 4) != 0 ||
      in.U32(locator + 16) > 1) {
    return std::nullopt;
  }
  // The record is found where it ends (just before the locator); its stated offset may be off by
  // data in front of the archive, as the directory's is.
  if (locator < kZip64EndSize) return std::nullopt;
  const std::size_t record = locator - kZip64EndSize;
  // The record's stated size leaves out its first 12 bytes, so it must be 44; a record with extra
  // data after the fixed part is refused.
  if (in.U32(record) != kZip64EndSignature || in.U64(record + 4) != kZip64EndSize - 12 ||
      in.U32(record + 16) != 0 || in.U32(record + 20) != 0) {
    return std::nullopt;
  }
  directory.entries = in.U64(record + 32);
  if (in.U64(record + 24) != directory.entries) return std::nullopt;
  directory.size = in.U64(record + 40);
  directory.offset = in.U64(record + 48);
  directory.endsAt = record;
  return directory;
}

// The ZIP64 extra field holds, in this order, the values the entry marks with all ones.
bool ReadZip64Sizes(const Reader& in, std::size_t extra, std::size_t extraLength, bool needSize,
                    bool needCompressed, std::uint64_t& size) {
  std::size_t at = extra;
  const std::size_t end = extra + extraLength;
  while (at + 4 <= end) {
    const std::uint16_t id = in.U16(at);
    const std::size_t length = in.U16(at + 2);
    if (at + 4 + length > end) return false;
    if (id == kZip64ExtraId) {
      std::size_t field = at + 4;
      if (needSize) {
        // `size` changes only when the entry marked it, so otherwise the caller's 32-bit value
        // stands.
        if (length < 8) return false;
        size = in.U64(field);
        field += 8;
      }
      // The compressed size is not kept, but its 8 bytes must be there: a field of 8 bytes fails
      // when both values are marked.
      if (needCompressed && field + 8 > at + 4 + length) return false;
      return true;
    }
    at += 4 + length;
  }
  return !needSize && !needCompressed;
}

}  // namespace

std::optional<std::vector<ZipMember>> ReadZipDirectory(std::string_view archive) {
  const Reader in(archive);
  const std::optional<Directory> directory = ReadEnd(in);
  if (!directory) return std::nullopt;
  // The directory lies right before the end record; anything before the stated offset is data in
  // front of the archive.
  if (directory->size > directory->endsAt) return std::nullopt;
  // Counted back from the end, as the stated offset ignores data in front. With the end at 1000
  // and a size of 100 the directory starts at 900; a stated offset of 850 means 50 bytes in front.
  const std::uint64_t start = directory->endsAt - directory->size;
  if (directory->offset > start) return std::nullopt;
  // Bounds the count before memory is reserved for it: 100 bytes hold at most two entries of 46.
  // Zero entries are fine and give an empty list, not nullopt.
  if (directory->entries > directory->size / kEntrySize) return std::nullopt;

  std::vector<ZipMember> members;
  members.reserve(static_cast<std::size_t>(directory->entries));
  std::uint64_t at = start;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    if (!in.Has(at, kEntrySize) || at + kEntrySize > directory->endsAt) return std::nullopt;
    const auto entry = static_cast<std::size_t>(at);
    if (in.U32(entry) != kEntrySignature) return std::nullopt;
    const std::uint16_t flags = in.U16(entry + 8);
    const std::uint16_t method = in.U16(entry + 10);
    const std::size_t nameLength = in.U16(entry + 28);
    const std::size_t extraLength = in.U16(entry + 30);
    const std::size_t commentLength = in.U16(entry + 32);
    const std::uint64_t next = at + kEntrySize + nameLength + extraLength + commentLength;
    // Must come before the name and extra field are read, as it proves that both lie inside the
    // directory.
    if (next > directory->endsAt) return std::nullopt;

    ZipMember member;
    member.name = std::string(in.Slice(entry + kEntrySize, nameLength));
    member.utf8Name = (flags & kUtf8NameFlag) != 0;
    member.isFolder = !member.name.empty() && member.name.back() == '/';
    member.crc32 = in.U32(entry + 16);
    member.crcKnown = method != kWinZipAesMethod;
    member.size = in.U32(entry + 24);
    const bool needSize = member.size == 0xFFFFFFFF;
    const bool needCompressed = in.U32(entry + 20) == 0xFFFFFFFF;
    if ((needSize || needCompressed) &&
        !ReadZip64Sizes(in, entry + kEntrySize + nameLength, extraLength, needSize, needCompressed,
                        member.size)) {
      return std::nullopt;
    }
    members.push_back(std::move(member));
    at = next;
  }
  // Bytes left over mean that the entry count and the directory size disagree.
  if (at != directory->endsAt) return std::nullopt;
  return members;
}

}  // namespace ulvek
