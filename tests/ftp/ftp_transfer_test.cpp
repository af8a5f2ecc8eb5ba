// Listing, folder walk and transfers against two independent servers: the Python one (which
// offers MLSD) and vsftpd (LIST only).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <tuple>

#include "ftp/ftp_connection.h"
#include "tests/ftp/ftp_test_support.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vsftpd_server.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;

// Each TEST_P below runs once per value. Where a test branches on it, the two servers differ: in
// where the served folder lies, in the login, or in what a listing tells.
enum class ServerKind { kPlain, kVsftpd };

// Becomes the last part of the test name, as in
// BothServers/FtpTransferTest.PutsReplacesAndGetsFiles/Vsftpd. GoogleTest wants these suffixes
// unique and free of blanks and punctuation.
std::string KindName(const ::testing::TestParamInfo<ServerKind>& info) {
  return info.param == ServerKind::kPlain ? "PlainServer" : "Vsftpd";
}

using EntryView = std::tuple<std::string, bool, bool>;  // name, folder, hidden

// Keeps the order and number of the entries, so comparing two views also catches an entry listed
// twice or out of place. Sizes and times are left out because they vary from run to run.
std::vector<EntryView> View(const std::vector<FtpEntry>& entries) {
  std::vector<EntryView> view;
  view.reserve(entries.size());
  for (const auto& entry : entries) view.emplace_back(entry.name, entry.isFolder, entry.isHidden);
  return view;
}

// For folders with several entries, whose order depends on the server and the disk. Order and
// repeats drop out here; use View where they matter.
std::set<EntryView> SetOf(const std::vector<FtpEntry>& entries) {
  auto view = View(entries);
  return {view.begin(), view.end()};
}

// Compares the exact bytes of the name, so "ulvek" and "ULVEK" are different entries.
bool Lists(const std::vector<FtpEntry>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const FtpEntry& entry) { return entry.name == name; });
}

// Gives each test its own server, a freshly filled folder tree and a connection that is already
// logged in. Tests look at the server's side directly on disk through root_ and at the client's
// side through Local(), so a transfer is checked without trusting the connection's own report.
class FtpTransferTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  // The order differs by server. vsftpd is created first because it decides where the root lies,
  // while the plain server is started last, on a tree that is already filled. The shared part in
  // between needs only root_.
  void SetUp() override {
    if (GetParam() == ServerKind::kVsftpd) {
      // GTEST_SKIP returns from SetUp and the test body does not run, so a machine without a
      // usable vsftpd reports a skip and not a failure. vsftpd_ stays null in that case.
      if (auto reason = VsftpdServer::UnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
      vsftpd_ = std::make_unique<VsftpdServer>();
      root_ = vsftpd_->root();
      // vsftpd takes anonymous logins only; the password is an address by custom.
      account_ = {"127.0.0.1", vsftpd_->port(), "anonymous", "tester@localhost"};
    } else {
      // Lies inside the scratch folder, next to the files that Local() names. A test that lists
      // the scratch folder therefore finds "root" there with this server, but not with vsftpd.
      root_ = scratch_ / "root";
      fs::create_directories(root_ / "upload");
      // Port 0 only holds the place; the real port is filled in once the server below has started
      // and told it.
      account_ = DemoEndpoint(0);
    }
    fs::create_directories(root_ / "home" / "ulvek" / "Transfer");
    // Differs from "ulvek" only in case, so the tests need a file system that tells the two apart.
    // WalksFoldersByAbsolutePath expects both in one listing.
    fs::create_directories(root_ / "home" / "ULVEK");
    // Also creates "upload" where it does not exist yet. The name holds a blank, a '#' and a
    // literal "%20", which would come out changed if it were treated as part of a URL without
    // escaping.
    fs::create_directories(root_ / "upload" / "odd #1 %20 folder");
    // The text is 8 bytes long, and the size test counts on that.
    WriteWholeFile(root_ / "home" / "ulvek" / "Transfer" / "RCMData.xml", "<reply/>");
    WriteWholeFile(root_ / ".hidden-file", "h");
    WriteWholeFile(root_ / "a file.txt", "a");
    WriteWholeFile(root_ / "zeta.bin", "z");
    if (GetParam() == ServerKind::kPlain) {
      plain_ = StartPlainFtpServer(root_, account_);
      account_.port = plain_->port();
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can take a logged-in
    // connection for granted. The server's output goes into the message because the reason often
    // shows only there.
    ASSERT_TRUE(connection_.Connect(account_)) << ServerOutput();
  }

  // At most one of the two servers exists. With neither, as after a skip or a failed start, the
  // result is empty, so this may be called at any point.
  std::string ServerOutput() const {
    if (plain_) return plain_->output();
    return vsftpd_ ? vsftpd_->output() : std::string();
  }

  fs::path Local(const std::string& name) const { return scratch_ / name; }

  // Members are destroyed in reverse order: the connection closes first, then the server stops,
  // and the scratch folder goes last, when nothing uses it any more. Keep it declared before the
  // others.
  ScratchFolder scratch_;
  fs::path root_;
  FtpEndpoint account_;
  std::unique_ptr<ServerProcess> plain_;
  std::unique_ptr<VsftpdServer> vsftpd_;
  FtpConnection connection_{QuickTimeouts()};
};

// Size and modification time of one file: where the listing carries them (MLSD) and from SIZE
// and MDTM; both change when the file is written anew.
TEST_P(FtpTransferTest, TellsASizeAndModificationTimeThatChangeWithTheFile) {
  ASSERT_TRUE(connection_.ChangeFolder("/home/ulvek/Transfer"));
  const fs::path file = root_ / "home" / "ulvek" / "Transfer" / "RCMData.xml";
  // Set back an hour so that the rewrite further down gets a clearly different time. MDTM commonly
  // tells whole seconds, and two writes within one second would look the same.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  FtpFileFacts before;
  ASSERT_TRUE(connection_.Stat("RCMData.xml", before)) << ServerOutput();
  EXPECT_EQ(before.size, 8u);
  EXPECT_FALSE(before.modified.empty());

  std::vector<FtpEntry> entries;
  ASSERT_TRUE(connection_.List(entries));
  // Asked after a listing has been made, and expected to be true only for the server that offers
  // MLSD.
  EXPECT_EQ(connection_.ListsWithFacts(), GetParam() == ServerKind::kPlain);
  ASSERT_TRUE(Lists(entries, "RCMData.xml"));
  const auto listed = std::find_if(entries.begin(), entries.end(),
                                   [](const FtpEntry& e) { return e.name == "RCMData.xml"; });
  // The size is expected from both kinds of listing; only the form of the time differs.
  EXPECT_EQ(listed->facts.size, 8u);
  if (connection_.ListsWithFacts()) {
    EXPECT_FALSE(listed->facts.modified.empty());
  } else {
    // A LIST line shows its own date, to the minute, and is kept whole.
    EXPECT_FALSE(listed->facts.listed.empty());
    EXPECT_NE(listed->facts.listLine.find("RCMData.xml"), std::string::npos);
  }

  WriteWholeFile(file, "<reply>new</reply>");
  FtpFileFacts after;
  ASSERT_TRUE(connection_.Stat("RCMData.xml", after));
  // "<reply>new</reply>" has 7 + 3 + 8 = 18 characters, against 8 before.
  EXPECT_EQ(after.size, 18u);
  EXPECT_NE(after.modified, before.modified);

  FtpFileFacts missing;
  // SetUp creates no file of this name, so the refusal has to come from the server and is told as
  // kRemote, not as a bad name.
  const FtpResult gone = connection_.Stat("RCMEvent.xml", missing);
  EXPECT_EQ(gone.error, FtpError::kRemote) << gone.detail;
  // A failed request leaves the connection usable.
  EXPECT_TRUE(connection_.List(entries));
}

TEST_P(FtpTransferTest, ListsTheFolderWithFolderAndHiddenMarks) {
  // Holds right after the login, before any ChangeFolder.
  EXPECT_EQ(connection_.CurrentFolder(), "/");
  std::vector<FtpEntry> entries;
  ASSERT_TRUE(connection_.List(entries));
  const std::set<EntryView> expected = {{".hidden-file", false, true},
                                        {"a file.txt", false, false},
                                        {"home", true, false},
                                        {"upload", true, false},
                                        {"zeta.bin", false, false}};
  EXPECT_EQ(SetOf(entries), expected);

  if (GetParam() == ServerKind::kPlain) {
    // This server lists in the order of the folder on disk; so must the result.
    std::vector<std::string> onDisk;
    // The standard leaves the order of a directory scan open, so the expected order is read from
    // the disk here and not written out as a fixed list.
    for (const auto& item : fs::directory_iterator(root_)) {
      onDisk.push_back(item.path().filename().string());
    }
    std::vector<std::string> listed;
    listed.reserve(entries.size());
    for (const auto& entry : entries) listed.push_back(entry.name);
    EXPECT_EQ(listed, onDisk);
  }

  // Every listing is fresh.
  WriteWholeFile(root_ / "upload" / "new.txt", "n");
  ASSERT_TRUE(connection_.ChangeFolder("/upload"));
  ASSERT_TRUE(connection_.List(entries));
  EXPECT_TRUE(Lists(entries, "new.txt"));
  // Removed on disk, not through the connection, and with no change of folder before the next
  // List. A listing remembered from the previous call would still show the file.
  fs::remove(root_ / "upload" / "new.txt");
  ASSERT_TRUE(connection_.List(entries));
  EXPECT_FALSE(Lists(entries, "new.txt"));
}

TEST_P(FtpTransferTest, WalksFoldersByAbsolutePath) {
  ASSERT_TRUE(connection_.ChangeFolder("/home"));
  EXPECT_EQ(connection_.CurrentFolder(), "/home");
  std::vector<FtpEntry> entries;
  ASSERT_TRUE(connection_.List(entries));
  EXPECT_EQ(SetOf(entries), (std::set<EntryView>{{"ulvek", true, false}, {"ULVEK", true, false}}));

  ASSERT_TRUE(connection_.ChangeFolder("/home/ulvek/Transfer/"));
  // The slash at the end of the requested path is not kept, so one folder has one spelling.
  EXPECT_EQ(connection_.CurrentFolder(), "/home/ulvek/Transfer");
  ASSERT_TRUE(connection_.List(entries));
  EXPECT_EQ(View(entries), (std::vector<EntryView>{{"RCMData.xml", false, false}}));
  ASSERT_TRUE(connection_.GetFile("RCMData.xml", Local("RCMData.xml")));
  EXPECT_EQ(ReadWholeFile(Local("RCMData.xml")), "<reply/>");

  // A folder that is not there, or a path that is not absolute, leaves the current folder alone.
  struct Refusal {
    const char* path;
    FtpError error;
  };
  // The first three paths are well formed and the server turns them down: a missing folder, a
  // wrong case, and a file in place of a folder. The last three are refused as bad names. The CR
  // LF in the last one would end the command line and make the rest a DELE command of its own,
  // which is why "a file.txt" is looked for afterwards.
  const Refusal refusals[] = {{"/home/nothing", FtpError::kRemote},
                              {"/home/Ulvek", FtpError::kRemote},
                              {"/a file.txt", FtpError::kRemote},
                              {"home", FtpError::kBadName},
                              {"", FtpError::kBadName},
                              {"/home\r\nDELE a file.txt", FtpError::kBadName}};
  for (const auto& refusal : refusals) {
    EXPECT_EQ(connection_.ChangeFolder(refusal.path).error, refusal.error) << refusal.path;
    EXPECT_EQ(connection_.CurrentFolder(), "/home/ulvek/Transfer") << refusal.path;
  }
  EXPECT_TRUE(fs::exists(root_ / "a file.txt"));
  ASSERT_TRUE(connection_.List(entries));
  // Still the one entry of Transfer, so the folder used for requests agrees with what
  // CurrentFolder() says after six refusals.
  EXPECT_EQ(entries.size(), 1u);

  // A folder that vanished is not entered, even when it is the current one.
  fs::create_directories(root_ / "upload" / "gone");
  ASSERT_TRUE(connection_.ChangeFolder("/upload/gone"));
  ASSERT_TRUE(connection_.List(entries));
  fs::remove(root_ / "upload" / "gone");
  // The path equals the current folder, so an implementation that skipped the request for an
  // unchanged path would wrongly succeed here.
  EXPECT_EQ(connection_.ChangeFolder("/upload/gone").error, FtpError::kRemote);

  ASSERT_TRUE(connection_.ChangeFolder("/upload/odd #1 %20 folder"));
  // "%20" stays as three characters; decoding it to a blank would name another folder.
  EXPECT_EQ(connection_.CurrentFolder(), "/upload/odd #1 %20 folder");
  ASSERT_TRUE(connection_.List(entries));
  EXPECT_TRUE(entries.empty());

  ASSERT_TRUE(connection_.ChangeFolder("/"));
  EXPECT_EQ(connection_.CurrentFolder(), "/");
  ASSERT_TRUE(connection_.List(entries));
  EXPECT_TRUE(Lists(entries, "home"));

  // Back in the login folder after requests elsewhere, files are found there again.
  ASSERT_TRUE(connection_.ChangeFolder("/upload"));
  ASSERT_TRUE(connection_.ChangeFolder("/"));
  ASSERT_TRUE(connection_.GetFile("a file.txt", Local("a file.txt")));
  EXPECT_EQ(ReadWholeFile(Local("a file.txt")), "a");
}

TEST_P(FtpTransferTest, PutsReplacesAndGetsFiles) {
  ASSERT_TRUE(connection_.ChangeFolder("/upload"));
  WriteWholeFile(Local("first.xml"), "first");
  ASSERT_TRUE(connection_.PutFile(Local("first.xml"), "RCMCommand.xml")) << ServerOutput();
  EXPECT_EQ(ReadWholeFile(root_ / "upload" / "RCMCommand.xml"), "first");

  WriteWholeFile(Local("second.xml"), "the second, longer version");
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  // Puts a second file under the name already in use on the server, this time with a progress
  // callback.
  ASSERT_TRUE(connection_.PutFile(
      Local("second.xml"), "RCMCommand.xml",
      [&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); }));
  EXPECT_EQ(ReadWholeFile(root_ / "upload" / "RCMCommand.xml"), "the second, longer version");
  ASSERT_FALSE(progress.empty());
  // "the second, longer version" has 26 characters; the last report must show the whole file as
  // done.
  EXPECT_EQ(progress.back(), std::make_pair(uint64_t{26}, uint64_t{26}));

  // An existing local file is replaced by the fetched one.
  WriteWholeFile(Local("RCMCommand.xml"), "an older local copy that is longer than the new one");
  // The older copy is longer than the 26 bytes fetched, so writing over it without cutting it off
  // would leave its tail behind.
  ASSERT_TRUE(connection_.GetFile("RCMCommand.xml", Local("RCMCommand.xml")));
  EXPECT_EQ(ReadWholeFile(Local("RCMCommand.xml")), "the second, longer version");

  // An empty file arrives as an empty file.
  WriteWholeFile(root_ / "upload" / "empty.xml", "");
  ASSERT_TRUE(connection_.GetFile("empty.xml", Local("empty.xml")));
  EXPECT_TRUE(fs::exists(Local("empty.xml")));
  EXPECT_EQ(fs::file_size(Local("empty.xml")), 0u);
}

TEST_P(FtpTransferTest, FailedFetchLeavesNoLocalFile) {
  ASSERT_TRUE(connection_.ChangeFolder("/upload"));
  const FtpResult missing = connection_.GetFile("RCMEvent.xml", Local("RCMEvent.xml"));
  EXPECT_EQ(missing.error, FtpError::kRemote) << missing.detail;
  EXPECT_FALSE(fs::exists(Local("RCMEvent.xml")));

  WriteWholeFile(Local("RCMData.xml"), "kept");
  // This file exists in /home/ulvek/Transfer but not in /upload, the current folder. The fetch is
  // refused, and the local file of that name must come through with its old content.
  EXPECT_EQ(connection_.GetFile("RCMData.xml", Local("RCMData.xml")).error, FtpError::kRemote);
  EXPECT_EQ(ReadWholeFile(Local("RCMData.xml")), "kept");

  // Nothing half-written is left beside them either.
  std::vector<std::string> leftovers;
  // Looks at the top level only, so the plain server's tree counts as the single entry "root".
  // Sorting afterwards makes the comparison independent of the scan order.
  for (const auto& item : fs::directory_iterator(scratch_.path())) {
    leftovers.push_back(item.path().filename().string());
  }
  std::sort(leftovers.begin(), leftovers.end());
  const std::vector<std::string> expected = GetParam() == ServerKind::kPlain
                                                ? std::vector<std::string>{"RCMData.xml", "root"}
                                                : std::vector<std::string>{"RCMData.xml"};
  EXPECT_EQ(leftovers, expected);

  // The connection carries on after the refusal.
  std::vector<FtpEntry> entries;
  EXPECT_TRUE(connection_.List(entries));
}

TEST_P(FtpTransferTest, NamesWithBlanksAndUrlCharactersArriveAsGiven) {
  ASSERT_TRUE(connection_.ChangeFolder("/upload"));
  // Each name breaks under a different mistake: "100%.ai" has a '%' that starts no valid escape,
  // "%2Fnot-a-slash" would decode to a slash, '#' and '?' would cut a URL short, and " leading"
  // loses its blank if a listing line is trimmed.
  const std::string names[] = {"with blank.gz", "100%.ai",  "hash#1.xml",     "what?.txt",
                               "semi;colon",    " leading", "%2Fnot-a-slash", "ümlaut.xml"};
  for (const auto& name : names) {
    // The content carries the name, so two names that ended up in the same file would show when
    // they are fetched in the second loop, after every put is done.
    WriteWholeFile(Local("source"), "content of " + name);
    ASSERT_TRUE(connection_.PutFile(Local("source"), name)) << name;
    EXPECT_EQ(ReadWholeFile(root_ / "upload" / name), "content of " + name) << name;
  }
  std::vector<FtpEntry> entries;
  ASSERT_TRUE(connection_.List(entries));
  for (const auto& name : names) {
    EXPECT_TRUE(Lists(entries, name)) << name;
    ASSERT_TRUE(connection_.GetFile(name, Local("fetched"))) << name;
    EXPECT_EQ(ReadWholeFile(Local("fetched")), "content of " + name) << name;
  }
}

TEST_P(FtpTransferTest, BadNamesAreRefusedBeforeAnythingIsSent) {
  ASSERT_TRUE(connection_.ChangeFolder("/upload"));
  WriteWholeFile(Local("source"), "s");
  // The last name is built with its length, 8, because the constructor without a length would stop
  // at the zero byte and give the valid name "nul".
  const std::string names[] = {"",    ".",           "..",
                               "a/b", "../zeta.bin", "x\r\nDELE zeta.bin",
                               "x\n", "x\r",         std::string("nul\0byte", 8)};
  for (const auto& name : names) {
    EXPECT_EQ(connection_.PutFile(Local("source"), name).error, FtpError::kBadName);
    EXPECT_EQ(connection_.GetFile(name, Local("fetched")).error, FtpError::kBadName);
  }
  EXPECT_FALSE(fs::exists(Local("fetched")));
  EXPECT_TRUE(fs::exists(root_ / "zeta.bin"));
  std::vector<FtpEntry> entries;
  ASSERT_TRUE(connection_.List(entries));
  // Only the folder made in SetUp is there, so none of the refused puts left a file behind.
  EXPECT_EQ(View(entries), (std::vector<EntryView>{{"odd #1 %20 folder", true, false}}));
}

TEST_P(FtpTransferTest, LargeFileMakesAByteEqualRoundTrip) {
  // Every byte value, CR LF pairs included, so a text-mode transfer would show.
  std::string content(5 << 20, '\0');
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  // 5 << 20 is 5,242,880 bytes, a multiple of 8, so these steps fill the string to its end.
  for (size_t i = 0; i + 8 <= content.size(); i += 8) {
    const uint64_t bits = random();
    std::memcpy(&content[i], &bits, sizeof bits);
  }
  // Overwrites two bytes at every 4096th position, 1280 pairs in all; the length does not change.
  for (size_t i = 0; i + 1 < content.size(); i += 4096) content.replace(i, 2, "\r\n");
  WriteWholeFile(Local("firmware.gz"), content);

  ASSERT_TRUE(connection_.ChangeFolder("/upload"));
  uint64_t lastUp = 0;
  bool upMonotonic = true;
  ASSERT_TRUE(
      connection_.PutFile(Local("firmware.gz"), "firmware.gz", [&](uint64_t done, uint64_t) {
        // Equal values in a row are allowed; only a step backwards counts as an error.
        upMonotonic = upMonotonic && done >= lastUp;
        lastUp = done;
      }));
  EXPECT_TRUE(upMonotonic);
  EXPECT_EQ(lastUp, content.size());
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of binary
  // data, as EXPECT_EQ would.
  EXPECT_TRUE(ReadWholeFile(root_ / "upload" / "firmware.gz") == content);

  uint64_t lastDown = 0;
  uint64_t total = 0;
  ASSERT_TRUE(connection_.GetFile("firmware.gz", Local("back.gz"), [&](uint64_t done, uint64_t t) {
    lastDown = done;
    total = t;
  }));
  EXPECT_EQ(lastDown, content.size());
  EXPECT_EQ(total, content.size());
  EXPECT_TRUE(ReadWholeFile(Local("back.gz")) == content);
}

INSTANTIATE_TEST_SUITE_P(BothServers, FtpTransferTest,
                         ::testing::Values(ServerKind::kPlain, ServerKind::kVsftpd), KindName);

}  // namespace
}  // namespace ulvek::testing
