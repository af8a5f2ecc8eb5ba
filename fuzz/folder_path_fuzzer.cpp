// Remote folder paths: normal forms are absolute, plain and stable, and joining a name adds
// exactly one segment. Input: a folder path, NUL, an entry name.

#include <string>

#include "ftp/ftp_names.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a NUL in the input the name is empty; after the first NUL, further ones stay in the
  // name.
  const auto parts = ulvek::fuzz::SplitInput(ulvek::fuzz::AsText(data, size), 2);
  const std::string_view folder = parts[0], name = parts[1];

  const std::string normal = ulvek::NormalFolderPath(folder);
  FUZZ_REQUIRE(normal.starts_with('/'), folder);
  // The root is the one normal path that ends in a slash.
  FUZZ_REQUIRE(normal == "/" || !normal.ends_with('/'), folder);
  FUZZ_REQUIRE(normal.find("//") == std::string::npos, folder);
  const auto segments = ulvek::SplitFolderPath(normal);
  for (const std::string& segment : segments) {
    FUZZ_REQUIRE(!segment.empty() && segment != "." && segment != "..", folder);
  }
  FUZZ_REQUIRE(ulvek::NormalFolderPath(normal) == normal, folder);
  // SplitFolderPath has to cope with "//", "." and ".." in a raw path itself, not just in a
  // normalised one.
  FUZZ_REQUIRE(segments == ulvek::SplitFolderPath(folder), folder);

  const std::string joined = ulvek::JoinRemotePath(normal, name);
  FUZZ_REQUIRE(joined.ends_with(name), joined);
  // A name such as "a/b" or ".." is not one segment of its own, so only the ends_with check
  // applies to it.
  const bool plainName =
      !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
  if (plainName) {
    auto expected = segments;
    expected.emplace_back(name);
    FUZZ_REQUIRE(ulvek::SplitFolderPath(joined) == expected, joined);
    // For the root and "b" this demands "/b", since "//b" is no normal form.
    FUZZ_REQUIRE(ulvek::NormalFolderPath(joined) == joined, joined);
  }
  return 0;
}
