// Scratch folders that runs killed or cut off by a power failure left behind: the next start
// removes those that no running instance holds, and nothing else.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/unpacker.h"
#include "platform/scratch_folders.h"
#include "session/startup_checks.h"
#include "settings/language.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The system's temporary folder, and no private runtime folder, point into a test's own folder.
class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const fs::path& folder) {
#ifdef _WIN32
    Set("TMP", folder.string());
    Set("TEMP", folder.string());
#else
    Set("TMPDIR", folder.string());
    Set("XDG_RUNTIME_DIR", std::nullopt);
#endif
  }
  ~TemporaryFolderOverride() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Put(it->first, it->second);
  }
  TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
  TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

 private:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Put(name, value);
  }
  static void Put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A folder as the tool makes its scratch folders: closed to others, a file inside.
fs::path MakeFolder(const fs::path& at) {
  fs::create_directories(at);
  fs::permissions(at, fs::perms::owner_all);
  std::ofstream(at / "fw.zip.gz", std::ios::binary) << "firmware";
  return at;
}

platform::FolderHold Hold(const fs::path& folder) {
  platform::FolderHold::Result result{};
  platform::FolderHold hold = platform::FolderHold::Take(folder, true, result);
  EXPECT_EQ(result, platform::FolderHold::Result::kTaken) << folder;
  return hold;
}

TEST(ScratchCleanup, RemovesOnlyFoldersOfOursThatNobodyHolds) {
  ScratchFolder temporary;
  TemporaryFolderOverride override(temporary.path());
  const std::string run = std::string(kRunFolderPrefix) + "-";

  // Held by a running instance (a hold of its own, as another program's would be).
  const fs::path held = MakeFolder(temporary / (run + "held"));
  platform::FolderHold holding = Hold(held);
  // Its program ended without removing it: the lock is there, nobody holds it.
  const fs::path abandoned = MakeFolder(temporary / (run + "abandoned"));
  Hold(abandoned).Release();
  // No lock: just made by a program about to lock it, or left by an older version long ago.
  const fs::path fresh = MakeFolder(temporary / (run + "fresh"));
  // Not ours by name.
  const fs::path other = MakeFolder(temporary / "other-program");
  Hold(other).Release();
  std::size_t expected = 1;
#ifndef _WIN32
  // (Wine cannot set a folder's time.)
  const fs::path old = MakeFolder(temporary / (run + "old"));
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
  ++expected;
  const fs::path scratch = MakeFolder(temporary / "ulvek-ztemp-abandoned");
  Hold(scratch).Release();
  ++expected;
  // A link under our name is not followed, nor is a folder others may enter taken for ours.
  const fs::path target = MakeFolder(temporary / "link-target");
  Hold(target).Release();
  fs::create_directory_symlink(target, temporary / "ulvek-ztemp-link");
  const fs::path open = MakeFolder(temporary / "ulvek-ztemp-open");
  Hold(open).Release();
  fs::permissions(open, fs::perms(0755));
  std::ofstream(temporary / "ulvek-ztemp-file") << "a file";
  // An unpacker at work holds its scratch folder.
  const std::unique_ptr<Unpacker> unpacker = MakePlatformUnpacker();
  const fs::path inUse = unpacker->PrepareScratchFolder();
  ASSERT_EQ(inUse.parent_path(), temporary.path());
#endif

  const std::size_t removed = RemoveAbandonedScratchFolders();

#ifdef _WIN32
  EXPECT_GE(removed, expected);  // C:\ZTEMP too, when a test before left it unheld
#else
  EXPECT_EQ(removed, expected);
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_TRUE(fs::exists(target / "fw.zip.gz"));
  EXPECT_TRUE(fs::is_symlink(temporary / "ulvek-ztemp-link"));
  EXPECT_TRUE(fs::exists(open / "fw.zip.gz"));
  EXPECT_TRUE(fs::exists(temporary / "ulvek-ztemp-file"));
  EXPECT_TRUE(fs::exists(inUse));
  unpacker->RemoveScratchFolder();
  EXPECT_FALSE(fs::exists(inUse));
  EXPECT_FALSE(fs::exists(old));
#endif
  EXPECT_TRUE(fs::exists(held / "fw.zip.gz"));
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(fresh / "fw.zip.gz"));
  EXPECT_TRUE(fs::exists(other / "fw.zip.gz"));

  // Once let go, the held folder is a leftover like the others.
  holding.Release();
  EXPECT_GE(RemoveAbandonedScratchFolders(), 1u);
  EXPECT_FALSE(fs::exists(held));
}

#ifndef _WIN32
// What both programs say once at start, in the operator's language: the leftovers they removed,
// and a deployment file others can read.
TEST(ScratchCleanup, StartupNoticesSayWhatWasFoundOnce) {
  ScratchFolder temporary;
  TemporaryFolderOverride override(temporary.path());
  ScratchFolder installation;
  const fs::path deploy = installation / "deploy.ini";
  std::ofstream(deploy) << "[Operator]\n";
  fs::permissions(deploy, fs::perms(0644));
  const fs::path leftover = MakeFolder(temporary / "ulvek-ztemp-left");
  Hold(leftover).Release();

  EXPECT_EQ(StartupNotices(deploy, kEnglish),
            (std::vector<std::string>{
                "The deployment file " + deploy.string() +
                    " can be read by other accounts of this computer; let only the operator's "
                    "account read it (it holds the dispenser passwords and the key of the stored "
                    "dynamic password)",
                "Removed 1 scratch folder that earlier runs left behind when they ended without "
                "cleaning up"}));
  EXPECT_FALSE(fs::exists(leftover));
  // Nothing left to remove; the file is still open to others, said in Chinese now.
  const std::vector<std::string> again = StartupNotices(deploy, kChinese);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].find("可被本机的其他账户读取"), std::string::npos) << again[0];
  fs::permissions(deploy, fs::perms(0600));
  EXPECT_TRUE(StartupNotices(deploy, kEnglish).empty());
}
#endif

TEST(ScratchCleanup, AHoldIsRefusedWhileAnotherHasTheFolder) {
  ScratchFolder folder;
  platform::FolderHold first = Hold(folder.path());
  platform::FolderHold::Result result{};
  platform::FolderHold second = platform::FolderHold::Take(folder.path(), true, result);
  EXPECT_EQ(result, platform::FolderHold::Result::kHeldElsewhere);
  EXPECT_FALSE(second.held());
  first.Release();
  platform::FolderHold third = platform::FolderHold::Take(folder.path(), false, result);
  EXPECT_EQ(result, platform::FolderHold::Result::kTaken);
  EXPECT_TRUE(third.held());
  ScratchFolder empty;
  platform::FolderHold none = platform::FolderHold::Take(empty.path(), false, result);
  EXPECT_EQ(result, platform::FolderHold::Result::kNoLock);
}

}  // namespace
}  // namespace ulvek
