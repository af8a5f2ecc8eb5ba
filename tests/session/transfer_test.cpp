/*
 * Tests single-file puts and gets against a simulated dispenser, calling the operations directly
 * on a context so that each result is there when the call returns. Local files lie in the test's
 * working folder and remote ones in the simulator's transfer folder, where the tests read and
 * write them behind the connection's back. The recording front end shows which messages, logs and
 * progress reports each call caused.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include "session/session_operations.h"
#include "tests/session/session_fixture.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A missing file reads as an empty string, so comparing it with expected text fails instead of
// throwing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the whole text is on disk before
  // the next call reads it.
  std::ofstream(path, std::ios::binary) << text;
}

class TransferTest : public SessionTest {
 protected:
  // A context connected to a type 1 dispenser, whose account starts in the transfer folder.
  std::unique_ptr<SessionContext> ConnectedContext(const SimulatedDispenser& sim,
                                                   Language language = kChinese) {
    // Has to come before the connect, whose request is built from these controls.
    frontEnd_.SetControls(ControlsFor(sim, 1));
    auto context = MakeContext(language);
    ConnectDispenser(*context, ConnectRequestOf(frontEnd_.Controls()));
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
    // connect the test still goes on with this context.
    EXPECT_TRUE(context->connected.load());
    // Drops what the connect itself recorded, so transcripts start with the first transfer.
    frontEnd_.Clear();
    return context;
  }
};

TEST_F(TransferTest, NotConnected) {
  for (const Language language : {kChinese, kEnglish}) {
    SCOPED_TRACE(LanguageNumber(language));
    // The front end outlives each pass; without this the English pass would also see the three
    // Chinese entries.
    frontEnd_.Clear();
    auto context = MakeContext(language);
    // The file exists, so the missing connection is the only reason for the put to fail.
    WriteAll(work_ / "a.bin", "x");
    EXPECT_EQ(PutDispenserFile(*context, work_ / "a.bin", "a.bin").error, FtpError::kNotConnected);
    EXPECT_EQ(PutDispenserFile(*context, work_ / "a.bin", "a.bin").error, FtpError::kNotConnected);
    EXPECT_FALSE(GetDispenserFile(*context, "RCMData.xml"));
    // The put shows its message once per call and never logs; the get only logs.
    const char* box =
        language == kEnglish ? "box: Not connected to the dispenser！" : "box: 未连接油机！";
    const char* line = language == kEnglish ? "log: not connected！" : "log: 未连接！";
    EXPECT_THAT(frontEnd_.Transcript(), ElementsAre(box, box, line));
  }
}

TEST_F(TransferTest, PutReplacesTheRemoteFileAndLogsNothing) {
  SimulatedDispenser sim(Simulator(1));
  auto context = ConnectedContext(sim);
  WriteAll(work_ / "a.bin", "first version");
  ASSERT_TRUE(PutDispenserFile(*context, work_ / "a.bin", "a.bin"));
  // Shorter than the first text, 6 bytes against 13, so a remote file that was overwritten without
  // being cut would show a leftover tail.
  WriteAll(work_ / "a.bin", "second");
  ASSERT_TRUE(PutDispenserFile(*context, work_ / "a.bin", "a.bin"));
  // Waits for both stores before reading, so the comparison does not see the first version.
  ASSERT_TRUE(sim.waitForEvent("stored", kWait, 2));
  EXPECT_EQ(ReadAll(sim.transferFolder() / "a.bin"), "second");
  EXPECT_THAT(frontEnd_.Transcript(), IsEmpty());

  // A local file that is not there fails without a word: the callers report.
  EXPECT_FALSE(PutDispenserFile(*context, work_ / "missing.bin", "missing.bin"));
  EXPECT_THAT(frontEnd_.Transcript(), IsEmpty());
}

TEST_F(TransferTest, PutReportsProgressUpToTheLastByte) {
  SimulatedDispenser sim(Simulator(1));
  auto context = ConnectedContext(sim);
  const std::string content(3 * 1024 * 1024, 'f');
  WriteAll(work_ / "big.gz", content);
  ASSERT_TRUE(PutDispenserFile(*context, work_ / "big.gz", "big.gz", true));
  std::vector<FrontEndCall> progress;
  for (const FrontEndCall& call : frontEnd_.Calls()) {
    if (call.kind == FrontEndCall::Kind::kProgress) progress.push_back(call);
  }
  // Has to stop the test here, since `back()` on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 1; i < progress.size(); ++i) {
    // Equal neighbours are allowed; only a step backwards fails.
    EXPECT_LE(progress[i - 1].sent, progress[i].sent);
  }
  EXPECT_EQ(progress.back().text, "big.gz");
  EXPECT_EQ(progress.back().sent, content.size());
  EXPECT_EQ(progress.back().total, content.size());
}

TEST_F(TransferTest, GetWritesTheLocalFolderAndReplacesAnOldCopy) {
  SimulatedDispenser sim(Simulator(1));
  auto context = ConnectedContext(sim, kEnglish);
  WriteAll(sim.transferFolder() / "RCMEvent.xml", "<reply>new</reply>");
  // 43 bytes against the 18 of the new reply: writing over it without truncating would leave 25
  // old bytes at the end.
  WriteAll(work_ / "RCMEvent.xml", "an old copy that is longer than the new one");
  EXPECT_TRUE(GetDispenserFile(*context, "RCMEvent.xml"));
  EXPECT_EQ(ReadAll(work_ / "RCMEvent.xml"), "<reply>new</reply>");

  EXPECT_FALSE(GetDispenserFile(*context, "RCMData.xml"));
  // A failed get must not leave even an empty file, which a later reader could take for a reply.
  EXPECT_FALSE(fs::exists(work_ / "RCMData.xml"));
  // One line for each get, in call order.
  EXPECT_THAT(frontEnd_.Logs(), ElementsAre("Download Successfully！", "Failed to download！"));
  EXPECT_THAT(frontEnd_.Messages(), IsEmpty());
}

}  // namespace
}  // namespace ulvek::testing
