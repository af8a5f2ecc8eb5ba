/*
 * Writes settings into real conn.ini files in scratch folders, then compares whole files byte for
 * byte, so that a change to any other line shows as well as a wrong value. Two tables drive the
 * accepted and the refused writes; single tests cover reading back, writers on several threads,
 * failed writes and how the file is replaced. Many tests also list the folder, which must hold
 * conn.ini alone. The umask, the file-size limit and the signal handler belong to the whole
 * process, so the tests that change them keep the old one to put back.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_file.h"
#include "tests/settings/settings_test_files.h"
#include "tests/support/scratch_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using testing::FolderEntries;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// "名" as the settings file stores it: in the system's code page, GBK in the Windows tests'
// Chinese locale.
#ifdef _WIN32
constexpr std::string_view kStoredName = "\xC3\xFB";
#else
constexpr std::string_view kStoredName = "\xE5\x90\x8D";
#endif

// One accepted write and the whole file it must leave. `after` uses the line ends of `before`;
// where `before` has none, it is written with LF and the test converts it to the platform's form.
struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nothing: no file yet
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

class SettingsFileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SettingsFileWrite, ChangesOnlyTheOneValue) {
  const WriteCase& c = GetParam();
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  // No value leaves the path without a file, while an empty string makes a file of zero bytes.
  if (c.before) WriteBytes(path, *c.before);

  ASSERT_TRUE(SettingsFile(path).WriteText(c.section, c.key, c.value));
  // A file that has a line end keeps its own style on every platform. EmptyFile has none, so on
  // Windows its "[Server]\nIP=x\n" is expected as "[Server]\r\nIP=x\r\n".
  const bool hasLineEnds = c.before && c.before->find('\n') != std::string::npos;
  EXPECT_EQ(ReadBytes(path), hasLineEnds ? c.after : testing::WithNewFileLineEnds(c.after));
  EXPECT_EQ(FolderEntries(folder.path()), std::set<std::string>{"conn.ini"});
}

// Holds what a write has to step over and keep: a line before the first section, a comment, a line
// with only a tab, a line without an equals sign, and trailing blanks. [Later] follows [Server],
// so a new server key belongs in the middle of the file.
const char* const kBusyFile =
    "stray line before sections\n"
    "\n"
    "[Language]\n"
    "LanguageType=1\n"
    "\n"
    "; connection of the last session\n"
    "[Server]\n"
    "unknown = kept as is  \n"
    "\t\n"
    "IP=10.0.0.7\n"
    "port=21\n"
    "odd line without equals\n"
    "\n"
    "[Later]\n"
    "x=1\n";

// Names match whatever their case: "Server" and "port" find "[server]" and "  Port = 21 ;x ",
// which becomes "Port=22", since the text after the equals sign is all value. For a new key in
// kBusyFile, find() stops at the line feed ending "odd line without equals"; putting "\ntype=3\n"
// in its place adds the key right below that line and keeps the blank line before [Later].
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileWrite,
    ::testing::Values(
        WriteCase{
            "InPlace", kBusyFile, "Server", "port", "2121",
            std::string(kBusyFile).replace(std::string(kBusyFile).find("port=21"), 7, "port=2121")},
        WriteCase{"InPlaceKeepsKeySpellingDropsBlanks", "[server]\n  Port = 21 ;x \nIP=a\n",
                  "Server", "port", "22", "[server]\nPort=22\nIP=a\n"},
        WriteCase{"NewKeyAfterLastNonBlankLineOfSection", kBusyFile, "Server", "type", "3",
                  std::string(kBusyFile).replace(std::string(kBusyFile).find("\n\n[Later]"), 1,
                                                 "\ntype=3\n")},
        WriteCase{"NewKeyInEmptySection", "[Server]\n\n[Language]\n", "Server", "IP", "x",
                  "[Server]\nIP=x\n\n[Language]\n"},
        WriteCase{"NewKeyInLastSectionWithoutFinalLineEnd", "[Server]\nport=21", "Server", "IP",
                  "x", "[Server]\nport=21\nIP=x\n"},
        WriteCase{"NewKeyAfterCommentHoldingIt", "[Server]\n;port=21\n", "Server", "port", "22",
                  "[Server]\n;port=21\nport=22\n"},
        WriteCase{"LooseKeyBeforeSectionsUntouched", "IP=old\n[Server]\nport=21\n", "Server", "IP",
                  "new", "IP=old\n[Server]\nport=21\nIP=new\n"},
        WriteCase{"FirstOfRepeatedSections", "[Server]\nport=1\n[Server]\nport=2\n", "Server",
                  "port", "3", "[Server]\nport=3\n[Server]\nport=2\n"},
        WriteCase{"NewSectionAtEnd", "[Language]\nLanguageType=1\n", "Server", "IP", "x",
                  "[Language]\nLanguageType=1\n[Server]\nIP=x\n"},
        WriteCase{"NewSectionWithoutFinalLineEnd", "[Language]\nLanguageType=1", "Server", "IP",
                  "x", "[Language]\nLanguageType=1\n[Server]\nIP=x\n"},
        WriteCase{"NewFile", std::nullopt, "Language", "LanguageType", "1",
                  "[Language]\nLanguageType=1\n"},
        WriteCase{"EmptyFile", "", "Server", "IP", "x", "[Server]\nIP=x\n"},
        WriteCase{"CrlfInPlace", "[Server]\r\nport=21\r\nIP=a\r\n", "Server", "port", "22",
                  "[Server]\r\nport=22\r\nIP=a\r\n"},
        WriteCase{"CrlfNewKey", "[Server]\r\nport=21\r\n\r\n", "Server", "IP", "x",
                  "[Server]\r\nport=21\r\nIP=x\r\n\r\n"},
        WriteCase{"CrlfNewSectionWithoutFinalLineEnd", "[Language]\r\nLanguageType=1", "Server",
                  "IP", "x", "[Language]\r\nLanguageType=1\r\n[Server]\r\nIP=x\r\n"},
        WriteCase{"EmptyValue", "[Server]\nport=21\n", "Server", "port", "", "[Server]\nport=\n"},
        WriteCase{"BlanksAroundGivenNamesIgnored", "[Server]\nport=21\n", " Server ", "\tport ",
                  "22", "[Server]\nport=22\n"},
        // Other lines keep their bytes; the value is stored in the system's code page (GBK in the
        // Windows tests' Chinese locale).
        WriteCase{"NonAsciiBytesKept", "; \xE8\xAE\xBE\xE7\xBD\xAE\n[Server]\nIP=a\n", "Server",
                  "IP", "\xE5\x90\x8D",
                  "; \xE8\xAE\xBE\xE7\xBD\xAE\n[Server]\nIP=" + std::string(kStoredName) + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts are std::string because one value holds a NUL: "21\0x"s keeps its four characters,
// where a C string would end after "21".
struct RefusedCase {
  const char* name;
  std::string section;
  std::string key;
  std::string value;
};

class SettingsFileRefusedWrite : public ::testing::TestWithParam<RefusedCase> {};

// Text that could start a line of its own, or a name that cannot be read back, is refused
// before the file is touched.
TEST_P(SettingsFileRefusedWrite, LeavesTheFileAsItWas) {
  const RefusedCase& c = GetParam();
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  const std::string before = "[Server]\nport=21\n";
  WriteBytes(path, before);

  EXPECT_FALSE(SettingsFile(path).WriteText(c.section, c.key, c.value));
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(FolderEntries(folder.path()), std::set<std::string>{"conn.ini"});
}

using namespace std::string_literals;

// The value "21\n[Evil]" would become two lines, the second a section header. The key "port=22"
// with value "1" would give "port=22=1", which reads as the key "port". Blanks around names are
// ignored, so " \t" counts as an empty key; a carriage return is no such blank, and "Server\r" is
// refused, not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileRefusedWrite,
    ::testing::Values(RefusedCase{"ValueWithLineFeed", "Server", "port", "21\n[Evil]"},
                      RefusedCase{"ValueWithCrLf", "Server", "port", "21\r\nIP=6.6.6.6"},
                      RefusedCase{"ValueWithCarriageReturn", "Server", "port", "21\rx"},
                      RefusedCase{"ValueWithNul", "Server", "port", "21\0x"s},
                      RefusedCase{"KeyWithEquals", "Server", "port=22", "1"},
                      RefusedCase{"KeyWithBracket", "Server", "po]rt", "1"},
                      RefusedCase{"KeyWithLineFeed", "Server", "port\nIP", "1"},
                      RefusedCase{"KeyStartingComment", "Server", ";port", "1"},
                      RefusedCase{"KeyStartingSection", "Server", "[port", "1"},
                      RefusedCase{"EmptyKey", "Server", "", "1"},
                      RefusedCase{"BlankKey", "Server", " \t", "1"},
                      RefusedCase{"SectionWithBracket", "Ser]ver", "port", "1"},
                      RefusedCase{"SectionWithEquals", "Ser=ver", "port", "1"},
                      RefusedCase{"SectionWithCarriageReturn", "Server\r", "port", "1"},
                      RefusedCase{"EmptySection", "", "port", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFileWriteRoundTrip, EveryKeyOfTheProgramReadsBack) {
  namespace k = settings_keys;
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  // Its 88 characters fit the capacity of 100 given to ReadText below, so the text must come back
  // whole.
  const std::string storedPassword(88, 'Z');
  SettingsFile settings(path);

  ASSERT_TRUE(settings.WriteInt(k::kLanguageSection, k::kLanguageType, 1));
  ASSERT_TRUE(settings.WriteText(k::kServerSection, k::kPort, "2121"));
  ASSERT_TRUE(settings.WriteText(k::kServerSection, k::kIp, "127.0.0.1"));
  ASSERT_TRUE(settings.WriteInt(k::kServerSection, k::kType, 4));
  ASSERT_TRUE(settings.WriteInt(k::kServerSection, k::kActivateType, 1));
  ASSERT_TRUE(settings.WriteInt(k::kServerSection, k::kResetType, 1));
  ASSERT_TRUE(settings.WriteText(k::kServerSection, k::kDynamicPassword, storedPassword));
  ASSERT_TRUE(settings.WriteInt(k::kServerSection, k::kUseDynamicPassword, 1));
  // Written a second time, as the program does at every change: still one line per key.
  ASSERT_TRUE(settings.WriteText(k::kServerSection, k::kPort, "21"));

  // A new object, so the values come from the file and not from anything the writing object might
  // hold. The port was written as text and is read as a number.
  const SettingsFile reread(path);
  EXPECT_EQ(reread.ReadInt(k::kLanguageSection, k::kLanguageType, 0), 1u);
  EXPECT_EQ(reread.ReadInt(k::kServerSection, k::kPort, 0), 21u);
  EXPECT_EQ(reread.ReadText(k::kServerSection, k::kIp, "", 20), "127.0.0.1");
  EXPECT_EQ(reread.ReadInt(k::kServerSection, k::kType, 0), 4u);
  EXPECT_EQ(reread.ReadInt(k::kServerSection, k::kActivateType, 0), 1u);
  EXPECT_EQ(reread.ReadInt(k::kServerSection, k::kResetType, 0), 1u);
  EXPECT_EQ(reread.ReadText(k::kServerSection, k::kDynamicPassword, "", 100), storedPassword);
  EXPECT_EQ(reread.ReadInt(k::kServerSection, k::kUseDynamicPassword, 0), 1u);
  // Keys stand in the order of their first write: port stays above IP although it was written
  // again last, because an existing line is changed where it is.
  EXPECT_EQ(ReadBytes(path),
            testing::WithNewFileLineEnds(
                "[Language]\nLanguageType=1\n[Server]\nport=21\nIP=127.0.0.1\ntype=4\n"
                "activatetype=1\nresettype=1\ndynamicpw=" +
                storedPassword + "\nusedynamicpw=1\n"));
}

TEST(SettingsFileWriteRoundTrip, IntegersArePlainDecimal) {
  ScratchFolder folder;
  SettingsFile settings(folder / "conn.ini");
  ASSERT_TRUE(settings.WriteInt("S", "zero", 0));
  // The largest 32-bit unsigned value, beyond a signed int: it must come out neither negative nor
  // cut short.
  ASSERT_TRUE(settings.WriteInt("S", "big", 4294967295LL));
  EXPECT_EQ(ReadBytes(folder / "conn.ini"),
            testing::WithNewFileLineEnds("[S]\nzero=0\nbig=4294967295\n"));
  EXPECT_EQ(settings.ReadInt("S", "big", 0), 4294967295u);
}

// The connect worker and the interface thread write different keys at the same time; each
// read-modify-write must see the others' results.
TEST(SettingsFileConcurrentWrites, NoWriteIsLost) {
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  WriteBytes(path, "; shared by every writer\n[Server]\nport=21\n");
  constexpr int kThreads = 4;
  constexpr int kKeysPerThread = 20;

  std::vector<std::thread> writers;
  // One counter for each thread, so no two threads touch the same element; the counts are read
  // after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied, because the loop goes on changing it while the threads run.
    writers.emplace_back([&, t] {
      // Each thread has its own object, so writers must exclude each other by the file, not by the
      // object.
      SettingsFile settings(path);
      // Threads 0 and 2 share [Server]; threads 1 and 3 each add a section of their own.
      const std::string section = t % 2 == 0 ? "Server" : "Thread" + std::to_string(t);
      for (int i = 0; i < kKeysPerThread; ++i) {
        const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        // The first write adds the line and the second changes it in place, so both paths run
        // against the other threads.
        if (!settings.WriteText(section, key, "first")) ++failures[t];
        if (!settings.WriteInt(section, key, t * 1000 + i)) ++failures[t];
      }
    });
  }
  for (auto& writer : writers) writer.join();

  const SettingsFile settings(path);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    const std::string section = t % 2 == 0 ? "Server" : "Thread" + std::to_string(t);
    for (int i = 0; i < kKeysPerThread; ++i) {
      const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
      // Each value names its writer: thread 2 at key 5 wrote 2005. The fallback 999999 is above
      // the highest value, 3019, so a lost key cannot pass; with 0 as the fallback, a lost k0_0
      // would.
      EXPECT_EQ(settings.ReadInt(section, key, 999999), static_cast<unsigned>(t * 1000 + i))
          << section << " " << key;
    }
  }
  EXPECT_EQ(settings.ReadInt("Server", "port", 0), 21u);
  // rfind from position 0 can match only at the very start, so this checks the file's first three
  // lines.
  EXPECT_EQ(ReadBytes(path).rfind("; shared by every writer\n[Server]\nport=21\n", 0), 0u);
  EXPECT_EQ(FolderEntries(folder.path()), std::set<std::string>{"conn.ini"});
}

#ifndef _WIN32
// POSIX permissions, users and file-size limits.
// Runs `write` where the folder's permissions apply: as root they would not, so then it runs in a
// child process that has given up root. Returns what `write` returned, or nothing on a failure
// to run it.
std::optional<bool> RunWithoutRoot(const std::function<bool()>& write) {
  if (geteuid() != 0) return write();
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    // The exit status carries the result: 1 for true, 0 for false, and 2 above for root not given
    // up. _exit skips the exit handlers and output buffers the child copied from the test process.
    _exit(write() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 1;
}

TEST(SettingsFileWriteFailure, ReadOnlyFolderKeepsTheOriginal) {
  ScratchFolder scratch;
  // The process without root has to pass through this folder; otherwise the write would fail for
  // the wrong reason.
  fs::permissions(scratch.path(), fs::perms(0755));
  const auto folder = scratch / "locked";
  fs::create_directory(folder);
  const auto path = folder / "conn.ini";
  const std::string before = "[Server]\nport=21\n";
  WriteBytes(path, before);
  fs::permissions(path, fs::perms(0644));
  // Without write permission on the folder, no file can be created or renamed in it. When the
  // tests run as an ordinary user, that user may still write conn.ini itself, so a writer that
  // fell back to changing it in place would be noticed.
  fs::permissions(folder, fs::perms(0555));

  const auto written =
      RunWithoutRoot([&] { return SettingsFile(path).WriteText("Server", "port", "22"); });

  // Given back before the first ASSERT, which may leave the test: nobody but root could delete
  // anything in the folder as it was.
  fs::permissions(folder, fs::perms(0755));
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(*written);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(FolderEntries(folder), std::set<std::string>{"conn.ini"});
}

// A disk that fills up halfway through the temporary file: the limit on file size makes the
// write fail after the temporary file exists, even for root.
TEST(SettingsFileWriteFailure, FailureMidwayRemovesTheTemporaryFile) {
  ScratchFolder folder;
  const auto path = folder / "conn.ini";
  // The file is 220 bytes long and "22" is as long as "21", so the new text runs well past the
  // limit of 64.
  const std::string before = "; " + std::string(200, '-') + "\n[Server]\nport=21\n";
  WriteBytes(path, before);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process; ignored, it leaves the write to fail with an error.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without root.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = SettingsFile(path).WriteText("Server", "port", "22");
  // The limit holds for every file the process writes, a test report included, so it is lifted
  // before the checks.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(FolderEntries(folder.path()), std::set<std::string>{"conn.ini"});
}

#endif

TEST(SettingsFileWriteFailure, FolderInPlaceOfTheFileIsNotReplaced) {
  ScratchFolder folder;
  fs::create_directory(folder / "conn.ini");
  // An existing folder of that name is a failure to report, not something to move a new file over.
  EXPECT_FALSE(SettingsFile(folder / "conn.ini").WriteText("Server", "port", "22"));
  EXPECT_TRUE(fs::is_directory(folder / "conn.ini"));
}

// A write makes a missing file, as the NewFile case shows, but not the folder it would stand in.
TEST(SettingsFileWriteFailure, MissingFolderIsNotCreated) {
  ScratchFolder folder;
  EXPECT_FALSE(SettingsFile(folder / "absent" / "conn.ini").WriteText("Server", "port", "22"));
  EXPECT_FALSE(fs::exists(folder / "absent"));
}

#ifndef _WIN32
// POSIX permission bits and symbolic links; Windows keeps a replaced file's security descriptor
// through ReplaceFileW, and neither its runtime library nor Wine can make a link.
// The file holds the stored dynamic password: only the user's own account reads what is written,
// whatever the umask, while the owner keeps the rights the file had.
TEST(SettingsFileWriteReplacement, OnlyTheOwnerMayReadTheWrittenFile) {
  // `after` is the owner's part of `before`: 0755 becomes 0700 and 0644 becomes 0600. The 0400
  // file is still replaced, because that takes write permission on the folder, not on the file.
  const struct {
    std::optional<unsigned> before;  // none: the write makes the file
    unsigned after;
  } cases[] = {{std::nullopt, 0600}, {0644, 0600}, {0640, 0600},
               {0600, 0600},         {0400, 0400}, {0755, 0700}};
  // With no mask, nothing but the writer itself can take rights away from group and others.
  const mode_t mask = umask(0);
  for (const auto& c : cases) {
    // The trace shows the mode in decimal: 0644 appears as 420.
    SCOPED_TRACE(c.before ? std::to_string(*c.before) : "new");
    ScratchFolder folder;
    const auto path = folder / "conn.ini";
    if (c.before) {
      WriteBytes(path, "[Server]\nport=21\n");
      // Set after the bytes are written, since a file with mode 0400 cannot be opened for writing
      // by an ordinary user.
      fs::permissions(path, fs::perms(*c.before));
    }
    ASSERT_TRUE(SettingsFile(path).WriteText("Server", "port", "22"));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(c.after));
  }
  umask(mask);
}

TEST(SettingsFileWriteReplacement, WritesThroughASymbolicLink) {
  ScratchFolder folder;
  WriteBytes(folder / "real.ini", "[Server]\nport=21\n");
  // The target is relative to the link's folder, not to the working folder. A writer that replaced
  // the link's own name would turn conn.ini into a plain file and leave real.ini with port 21.
  fs::create_symlink("real.ini", folder / "conn.ini");

  ASSERT_TRUE(SettingsFile(folder / "conn.ini").WriteText("Server", "port", "22"));
  EXPECT_TRUE(fs::is_symlink(folder / "conn.ini"));
  EXPECT_EQ(ReadBytes(folder / "real.ini"), "[Server]\nport=22\n");
}

#endif

TEST(SettingsFileWriteReplacement, DefaultPathIsInTheWorkingFolder) {
  ScratchFolder folder;
  testing::WorkingFolder inside(folder.path());
  ASSERT_TRUE(SettingsFile().WriteText("Server", "port", "22"));
  EXPECT_EQ(ReadBytes(folder / "conn.ini"), testing::WithNewFileLineEnds("[Server]\nport=22\n"));
  // A second write replaces the file the first one made, still named relative to the folder.
  ASSERT_TRUE(SettingsFile().WriteText("Server", "port", "2121"));
  EXPECT_EQ(ReadBytes(folder / "conn.ini"), testing::WithNewFileLineEnds("[Server]\nport=2121\n"));
  EXPECT_EQ(testing::FolderEntries(folder.path()), std::set<std::string>{"conn.ini"});
}

}  // namespace
}  // namespace ulvek
