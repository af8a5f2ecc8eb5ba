#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/folder_tree.h"
#include "firmware/unpacker.h"
#include "firmware/version_package.h"
#include "platform/scratch_folders.h"
#include "platform/unpacking.h"
#include "tests/support/demo_package.h"
#include "tests/support/example_deploy.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using ::ulvek::testing::ScratchFolder;
using ::ulvek::testing::WorkingFolder;
using namespace std::chrono_literals;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

unsigned Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Points XDG_RUNTIME_DIR somewhere for one test and puts the old value back.
class RuntimeFolderOverride {
 public:
  explicit RuntimeFolderOverride(const std::optional<fs::path>& folder) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
    if (folder) {
      ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ~RuntimeFolderOverride() {
    if (previous_) {
      ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

// An unpacker whose scratch folders land inside a test's own private folder.
struct UnpackerFixture : ::testing::Test {
  ScratchFolder runtime;
  RuntimeFolderOverride override{runtime.path()};
  std::unique_ptr<Unpacker> unpacker = MakePlatformUnpacker();
};

using PosixUnpacker = UnpackerFixture;

// Whether another hold of `folder` is refused, as it is while a running program holds it.
bool HeldElsewhere(const fs::path& folder) {
  platform::FolderHold::Result result{};
  platform::FolderHold other = platform::FolderHold::Take(folder, false, result);
  return result == platform::FolderHold::Result::kHeldElsewhere;
}

TEST_F(PosixUnpacker, ScratchFolderIsPrivateAndReusedWhileItExists) {
  EXPECT_TRUE(unpacker->ScratchFolder().empty());
  EXPECT_EQ(unpacker->ScriptName(), "shell.sh");

  const fs::path first = unpacker->PrepareScratchFolder();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.parent_path(), runtime.path());
  EXPECT_EQ(first.filename().string().rfind("ulvek-ztemp-", 0), 0u) << first;
  EXPECT_EQ(Mode(first), 0700u);
  EXPECT_EQ(unpacker->ScratchFolder(), first);
  EXPECT_EQ(unpacker->ScriptText(), platform::PosixUnpackScriptText(first));

  EXPECT_EQ(unpacker->PrepareScratchFolder(), first);
  // Held while it is the scratch folder, so that no other instance takes it for a leftover.
  EXPECT_TRUE(HeldElsewhere(first));

  fs::remove_all(first);
  const fs::path second = unpacker->PrepareScratchFolder();
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(fs::is_directory(second));
  EXPECT_EQ(Mode(second), 0700u);
  EXPECT_TRUE(HeldElsewhere(second));
  unpacker->RemoveScratchFolder();
  EXPECT_FALSE(fs::exists(second));
}

TEST(PosixUnpackerScratch, RuntimeFolderIsUsedOnlyWhenPrivate) {
  ScratchFolder open;
  ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
  ScratchFolder file;
  WriteFile(file / "not-a-folder", "x");
  ScratchFolder target;
  fs::create_directory_symlink(target.path(), open / "link");

  struct {
    const char* label;
    std::optional<fs::path> runtime;
  } const fallbacks[] = {
      {"unset", std::nullopt},
      {"open to others", open.path()},
      {"not a folder", file / "not-a-folder"},
      {"relative", fs::path("relative/run")},
      {"missing", open / "missing"},
  };
  const fs::path temporary = fs::temp_directory_path();
  for (const auto& c : fallbacks) {
    SCOPED_TRACE(c.label);
    RuntimeFolderOverride override(c.runtime);
    auto unpacker = MakePlatformUnpacker();
    const fs::path scratch = unpacker->PrepareScratchFolder();
    ASSERT_FALSE(scratch.empty());
    EXPECT_EQ(scratch.parent_path(), temporary);
    EXPECT_EQ(Mode(scratch), 0700u);
    unpacker->RemoveScratchFolder();
    EXPECT_FALSE(fs::exists(scratch));
  }
}

// A rar.sh stand-in that records where it ran, for checking the script's steps.
constexpr char kRecordingRarScript[] = "pwd > ran-in.txt\n";

TEST_F(PosixUnpacker, ScriptCannotBeSteeredByTheScratchFolderName) {
  ScratchFolder work;
  WriteFile(work / "7z" / "7z", "seven");
  WriteFile(work / "7z" / "Lang" / "en.txt", "lang");
  WriteFile(work / "rar.sh", kRecordingRarScript);

  // Blank, quote, dollar, back quote, semicolon and a line break in the folder's name.
  const fs::path nasty = runtime / "it's a $HOME `touch pwned` dir;touch pwned2\n\"q\"";
  fs::create_directory(nasty);
  WriteFile(work / "shell.sh", platform::PosixUnpackScriptText(nasty));

  ASSERT_EQ(unpacker->RunScript(work / "shell.sh", work.path(), 10s),
            Unpacker::ScriptEnd::kSucceeded);
  EXPECT_EQ(ReadFile(nasty / "7z" / "7z"), "seven");
  EXPECT_EQ(ReadFile(nasty / "7z" / "Lang" / "en.txt"), "lang");
  EXPECT_EQ(ReadFile(nasty / "rar.sh"), kRecordingRarScript);
  EXPECT_EQ(ReadFile(nasty / "ran-in.txt"), nasty.string() + "\n");
  for (const fs::path& folder : {work.path(), runtime.path(), nasty}) {
    EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
    EXPECT_FALSE(fs::exists(folder / "pwned2")) << folder;
  }
}

TEST_F(PosixUnpacker, TellsHowTheScriptEnded) {
  using End = Unpacker::ScriptEnd;
  ScratchFolder work;
  struct {
    const char* script;
    End end;
  } const cases[] = {
      {"exit 0\n", End::kSucceeded},     {"true\n", End::kSucceeded},
      {"exit 3\n", End::kFailed},        {"false\n", End::kFailed},
      {"kill -KILL $$\n", End::kFailed}, {"no-such-command-here\n", End::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    WriteFile(work / "shell.sh", c.script);
    EXPECT_EQ(unpacker->RunScript(work / "shell.sh", work.path(), 10s), c.end);
  }
  EXPECT_EQ(unpacker->RunScript(work / "missing.sh", work.path(), 10s), End::kFailed);
  WriteFile(work / "shell.sh", "exit 0\n");
  EXPECT_EQ(unpacker->RunScript(work / "shell.sh", work / "missing-folder", 10s), End::kNotStarted);
}

TEST_F(PosixUnpacker, ScriptRunsInTheWorkFolderWithoutInput) {
  ScratchFolder caller;
  ScratchFolder work;
  // Relative script paths are the caller's; the script itself runs in the work folder. `cat`
  // would wait for ever on an inherited terminal; standard input is empty instead.
  WriteFile(caller / "shell.sh", "pwd > where.txt\ncat > input.txt\necho out\necho err >&2\n");
  WorkingFolder inCaller(caller.path());
  ASSERT_EQ(unpacker->RunScript("shell.sh", work.path(), 10s), Unpacker::ScriptEnd::kSucceeded);
  EXPECT_EQ(ReadFile(work / "where.txt"), work.path().string() + "\n");
  EXPECT_EQ(ReadFile(work / "input.txt"), "");
}

// True once the process is gone or only waits to be reaped.
bool ProcessEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

bool EndsWithin(const std::string& pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ProcessEnded(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The script starts a long child of its own, the way rar.sh starts the unpacker.
constexpr char kHangingScript[] = "sleep 30 &\necho $! > child.pid\nwait\n";

TEST_F(PosixUnpacker, ScriptThatRunsTooLongIsStoppedWithEverythingItStarted) {
  ScratchFolder work;
  WriteFile(work / "shell.sh", kHangingScript);
  // Long enough for the script to start its child even on a busy machine; the limit, not the
  // child's 30 s, must end the run.
  constexpr auto kLimit = 2s;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(unpacker->RunScript(work / "shell.sh", work.path(), kLimit),
            Unpacker::ScriptEnd::kStopped);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, kLimit);
  EXPECT_LT(elapsed, kLimit + 10s);

  const std::string child = ReadFile(work / "child.pid");
  ASSERT_FALSE(child.empty());
  EXPECT_TRUE(EndsWithin(child.substr(0, child.find('\n')), 2s));
}

TEST_F(PosixUnpacker, RisingCancelFlagStopsTheScript) {
  ScratchFolder work;
  WriteFile(work / "shell.sh", kHangingScript);
  std::atomic<bool> cancel{false};
  unpacker->SetCancelFlag(&cancel);
  // The flag rises once the script has started its child, so that the child is there to stop.
  std::chrono::steady_clock::time_point raised;
  std::thread canceller([&cancel, &raised, pidFile = work / "child.pid"] {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ReadFile(pidFile).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    raised = std::chrono::steady_clock::now();
    cancel = true;
  });
  EXPECT_EQ(unpacker->RunScript(work / "shell.sh", work.path(), 60s),
            Unpacker::ScriptEnd::kStopped);
  canceller.join();
  // Stopped soon after the flag rose, not at the 60 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - raised, 10s);
  const std::string child = ReadFile(work / "child.pid");
  ASSERT_FALSE(child.empty());
  EXPECT_TRUE(EndsWithin(child.substr(0, child.find('\n')), 2s));
}

// --- The whole unpacking path with the shipped example unpacker and a demo package. ---

unsigned DemoPackageFactor() { return testing::ExampleDeploySettings().packageFactor; }

// A demo package in `out` and its plain firmware parts in `parts`.
void MakeDemoPackage(const std::string& name, const fs::path& out, const fs::path& parts,
                     const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"--parts-out", parts.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  testing::MakeDemoPackage(out, name, args);
}

// What the version sending does before it starts the script: the plain archive in the scratch
// folder, the script and the unpacker's own files in the work folder.
struct UnpackingFixture : UnpackerFixture {
  ScratchFolder work;
  ScratchFolder download;
  ScratchFolder parts;
  fs::path scratch;

  void SetUp() override {
    if (!fs::exists("/usr/bin/7zz")) GTEST_SKIP() << "Debian's 7zip package is not installed";
    testing::CopySampleUnpacker(work.path());
    scratch = unpacker->PrepareScratchFolder();
    ASSERT_FALSE(scratch.empty());
    WriteFile(work / unpacker->ScriptName(), unpacker->ScriptText());
  }

  void TearDown() override {
    if (!scratch.empty()) {
      DeleteFolderTree(scratch);
      fs::remove(scratch);
    }
  }

  void PlaceArchive(const std::string& name, unsigned factor) {
    std::ifstream in(download / name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ScramblePackage(bytes, PackageKey(bytes.size(), factor));
    std::ofstream out(scratch / (name + ".zip"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  bool Unpack() {
    return unpacker->RunScript(work / unpacker->ScriptName(), work.path(), 60s) ==
           Unpacker::ScriptEnd::kSucceeded;
  }
};

using PosixUnpacking = UnpackingFixture;

TEST_F(PosixUnpacking, DemoPackageYieldsBothFirmwareFiles) {
  const std::string name = "demo-fw-2.1.zip";
  MakeDemoPackage(name, download.path(), parts.path(), {"--size", "300000", "--ai-size", "5000"});
  PlaceArchive(name, DemoPackageFactor());

  ASSERT_TRUE(Unpack());
  // "<E>.zip" unpacks into the folder "<E>", even when E itself ends in ".zip".
  for (const char* extension : {".gz", ".ai"}) {
    SCOPED_TRACE(extension);
    const fs::path produced = scratch / name / (name + extension);
    ASSERT_TRUE(fs::is_regular_file(produced));
    EXPECT_EQ(ReadFile(produced), ReadFile(parts / (name + extension)));
  }
  EXPECT_TRUE(fs::is_regular_file(scratch / "7z" / "7z"));
  EXPECT_TRUE(fs::is_regular_file(scratch / "rar.sh"));
}

TEST_F(PosixUnpacking, ArchiveWithoutFirmwareUnpacksToNothingUsable) {
  const std::string name = "hollow.zip";
  MakeDemoPackage(name, download.path(), parts.path(), {"--empty-archive"});
  PlaceArchive(name, DemoPackageFactor());

  EXPECT_TRUE(Unpack());
  EXPECT_FALSE(fs::exists(scratch / name / (name + ".gz")));
  EXPECT_FALSE(fs::exists(scratch / name / (name + ".ai")));
}

TEST_F(PosixUnpacking, WronglyUnscrambledArchiveFailsTheScript) {
  const std::string name = "P.zip";
  MakeDemoPackage(name, download.path(), parts.path());
  const unsigned factor = DemoPackageFactor();
  const std::uint64_t length = fs::file_size(download / name);
  // Another factor whose key differs, so the archive stays scrambled.
  unsigned wrong = factor + 1;
  while (PackageKey(length, wrong) == PackageKey(length, factor)) ++wrong;
  PlaceArchive(name, wrong);

  EXPECT_FALSE(Unpack());
  EXPECT_FALSE(fs::exists(scratch / name / (name + ".gz")));
}

}  // namespace
}  // namespace ulvek
