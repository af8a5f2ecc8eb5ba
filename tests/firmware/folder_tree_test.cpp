/*
 * Runs DeleteFolderTree on real trees in scratch folders and then looks at what is left on disk.
 * The folder's contents must go while the folder itself stays, and links must go without their
 * targets being touched. Paths that are missing or no folder must come through unchanged.
 */
#include "firmware/folder_tree.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using ::ulvek::testing::ScratchFolder;

void WriteFile(const fs::path& path, const std::string& text = "data") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool IsEmptyFolder(const fs::path& folder) {
  // The is_directory test comes first because the iterator throws on a missing folder. A
  // default-made iterator is the end, so equality means no entries, hidden ones included.
  return fs::is_directory(folder) && fs::directory_iterator(folder) == fs::directory_iterator();
}

// A scratch-like tree: the plain archive, the copied unpacker and its output, some levels deep.
void FillTree(const fs::path& root) {
  WriteFile(root / "P.zip.zip");
  WriteFile(root / "rar.sh");
  WriteFile(root / "7z" / "7z");
  WriteFile(root / "7z" / "Lang" / "en.txt");
  WriteFile(root / "P.zip" / "P.zip.gz");
  WriteFile(root / "P.zip" / "P.zip.ai");
  WriteFile(root / "a" / "b" / "c" / "d" / "deep.bin");
  WriteFile(root / ".hidden");
  // Folders without files: a walk that removed only files and their parents would leave these
  // behind.
  fs::create_directories(root / "empty" / "also-empty");
}

TEST(FolderTree, EmptiesTheFolderAtAnyDepthWithOrWithoutTrailingSeparator) {
  for (const char* suffix : {"", "/", "//"}) {
    SCOPED_TRACE(suffix);
    ScratchFolder scratch;
    const fs::path folder = scratch / "ZTEMP";
    FillTree(folder);
    // The suffix is joined as text, since the path's own `/` operator would not keep "//" as
    // written.
    DeleteFolderTree(fs::path(folder.string() + suffix));
    EXPECT_TRUE(IsEmptyFolder(folder));
  }
}

TEST(FolderTree, MissingEmptyOrNonFolderPathsAreLeftAlone) {
  ScratchFolder scratch;
  DeleteFolderTree(scratch / "missing");
  EXPECT_FALSE(fs::exists(scratch / "missing"));

  fs::create_directory(scratch / "empty");
  DeleteFolderTree(scratch / "empty");
  EXPECT_TRUE(IsEmptyFolder(scratch / "empty"));

  WriteFile(scratch / "file.txt", "keep");
  DeleteFolderTree(scratch / "file.txt");
  EXPECT_TRUE(fs::is_regular_file(scratch / "file.txt"));

  // There is nothing to look at afterwards; the call just has to return for an empty path.
  DeleteFolderTree(fs::path());
}

#ifndef _WIN32
// Links and permissions as POSIX has them. Windows recognises links by their reparse-point
// attribute (platform/file_links_windows.cpp); neither its runtime library nor Wine can make one.
TEST(FolderTree, LinksAreRemovedNeverFollowed) {
  ScratchFolder scratch;
  const fs::path outside = scratch / "outside";
  WriteFile(outside / "precious.txt");
  WriteFile(outside / "sub" / "precious2.txt");
  WriteFile(scratch / "single.txt");

  const fs::path folder = scratch / "ZTEMP";
  FillTree(folder);
  fs::create_directory_symlink(outside, folder / "link-to-folder");
  fs::create_directory_symlink(outside, folder / "a" / "b" / "deep-link");
  fs::create_symlink(scratch / "single.txt", folder / "link-to-file");
  // fs::exists follows links and reports false for this one, so a walk relying on it would leave
  // the link and the folder would not end up empty.
  fs::create_symlink(scratch / "nowhere", folder / "dangling");

  DeleteFolderTree(folder);

  EXPECT_TRUE(IsEmptyFolder(folder));
  EXPECT_TRUE(fs::is_regular_file(outside / "precious.txt"));
  EXPECT_TRUE(fs::is_regular_file(outside / "sub" / "precious2.txt"));
  EXPECT_TRUE(fs::is_regular_file(scratch / "single.txt"));
}

TEST(FolderTree, FolderThatIsItselfALinkIsNotEmptiedThroughIt) {
  ScratchFolder scratch;
  WriteFile(scratch / "outside" / "precious.txt");
  fs::create_directory_symlink(scratch / "outside", scratch / "ZTEMP");

  // With a trailing slash POSIX resolves the link, and "ZTEMP/" looks like a plain folder. The
  // link has to be recognised without that slash.
  for (const char* suffix : {"", "/"}) {
    SCOPED_TRACE(suffix);
    DeleteFolderTree(fs::path((scratch / "ZTEMP").string() + suffix));
    EXPECT_TRUE(fs::is_regular_file(scratch / "outside" / "precious.txt"));
  }
}

TEST(FolderTree, AnEntryThatCannotBeDeletedDoesNotStopTheWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may delete anything";
  ScratchFolder scratch;
  const fs::path folder = scratch / "ZTEMP";
  WriteFile(folder / "a-first.txt");
  WriteFile(folder / "locked" / "stuck.txt");
  WriteFile(folder / "z-last" / "gone.txt");
  // Read and search rights without write: the entries can be listed, but unlinking one needs write
  // permission on the folder that holds it.
  ASSERT_EQ(::chmod((folder / "locked").c_str(), S_IRUSR | S_IXUSR), 0);

  DeleteFolderTree(folder);
  ::chmod((folder / "locked").c_str(), S_IRWXU);  // let the scratch folder go

  // The stuck file keeps its folder too, while its siblings go whichever order the directory lists
  // them in.
  EXPECT_TRUE(fs::exists(folder / "locked" / "stuck.txt"));
  EXPECT_FALSE(fs::exists(folder / "a-first.txt"));
  EXPECT_FALSE(fs::exists(folder / "z-last"));
}

#endif

}  // namespace
}  // namespace ulvek
