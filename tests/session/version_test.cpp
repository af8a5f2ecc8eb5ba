#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/version_package.h"
#include "tests/session/session_fixture.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

void WriteBytes(const fs::path& path, std::uintmax_t size) {
  std::ofstream out(path, std::ios::binary);
  out.seekp(static_cast<std::streamoff>(size) - 1);
  out.put('\x5a');
}

class VersionTest : public SessionTest {
 protected:
  // Sends `version` and waits for the outcome.
  std::optional<StepOutcome> Send(DispenserSession& session, std::optional<std::string> version) {
    const int before = static_cast<int>(CountSteps());
    session.SendVersion(std::move(version));
    return frontEnd_.WaitForStep(SessionStep::kSendVersion, std::chrono::seconds(60), before + 1);
  }

  std::size_t CountSteps() const {
    std::size_t count = 0;
    for (const FrontEndCall& call : frontEnd_.Calls()) {
      if (call.kind == FrontEndCall::Kind::kStep && call.step == SessionStep::kSendVersion) {
        ++count;
      }
    }
    return count;
  }

  // Neither local working files nor the scratch folder are left after a send.
  void ExpectNothingLeft() const {
    EXPECT_THAT(Leftovers(), IsEmpty());
    ASSERT_NE(unpacker_, nullptr);
    EXPECT_FALSE(fs::exists(unpacker_->ScratchFolder())) << unpacker_->ScratchFolder();
  }
};

struct EarlyStopCase {
  const char* name;
  std::optional<std::string> version;
  const char* zh;
  const char* en;
};

TEST_F(VersionTest, EarlyStopsShowTheirMessageAndSendNothing) {
  SimulatedDispenser sim(Simulator(1));
  fs::create_directories(work_ / "download" / "a-folder.zip");
  WriteBytes(work_ / "download" / "too-large.zip", 20971520);
  std::ofstream(work_ / "outside.zip") << "not a package of the download folder";

  const EarlyStopCase cases[] = {
      {"no selection", std::nullopt, "请选择要发送给油机的版本",
       "Please select the version to send to the dispenser"},
      {"empty selection", "", "请选择要发送给油机的版本",
       "Please select the version to send to the dispenser"},
      {"missing package", "gone.zip", "打开文件出错", "Failed to open file"},
      {"folder", "a-folder.zip", "打开文件出错", "Failed to open file"},
      {"path outside", "../outside.zip", "打开文件出错", "Failed to open file"},
      {"dot", ".", "打开文件出错", "Failed to open file"},
      {"dot dot", "..", "打开文件出错", "Failed to open file"},
      {"backslash", "..\\outside.zip", "打开文件出错", "Failed to open file"},
      {"20 MiB", "too-large.zip", "文件太大！", "The file is too large！"},
  };
  for (const Language language : {kChinese, kEnglish}) {
    frontEnd_.SetControls(ControlsFor(sim, 1));
    auto session = MakeSession(language);
    ConnectAndWait(*session);
    for (const EarlyStopCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (language == kEnglish ? " (en)" : " (zh)"));
      frontEnd_.Clear();
      EXPECT_EQ(Send(*session, c.version), StepOutcome::kFailed);
      EXPECT_THAT(frontEnd_.Transcript(),
                  ElementsAre(std::string("box: ") + (language == kEnglish ? c.en : c.zh),
                              "step: send_version failed"));
      EXPECT_THAT(Leftovers(), ElementsAre("outside.zip"));
    }
    // The scratch folder was made before the checks; it goes with the session.
    const fs::path scratch = unpacker_->ScratchFolder();
    EXPECT_TRUE(fs::is_directory(scratch));
    session.reset();
    EXPECT_FALSE(fs::exists(scratch));
  }
  EXPECT_TRUE(sim.eventsOfKind("stored").empty());
}

TEST_F(VersionTest, NotConnected) {
  InstallUnpacker();
  MakePackage("fw.zip");
  frontEnd_.SetControls({});
  auto session = MakeSession(kEnglish);
  EXPECT_EQ(Send(*session, "fw.zip"), StepOutcome::kFailed);
  EXPECT_THAT(frontEnd_.Transcript(),
              ElementsAre("box: Please connect the dispenser！", "step: send_version failed"));
}

TEST_F(VersionTest, LargestPackageIsSentWhole) {
  InstallUnpacker();
  ScratchFolder parts;
  MakePackage("max.zip", {"--package-size", "20971519", "--parts-out", parts.path().string()});
  ASSERT_EQ(fs::file_size(work_ / "download" / "max.zip"), 20971519u);
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  frontEnd_.Clear();

  EXPECT_EQ(Send(*session, "max.zip"), StepOutcome::kSucceeded);
  EXPECT_THAT(frontEnd_.Transcript(), ElementsAre("log: 发送版本到油机成功,请继续完成后面的步骤",
                                                  "box: 发送版本到油机成功,请继续完成后面的步骤",
                                                  "step: send_version succeeded"));
  ASSERT_TRUE(sim.waitForEvent("stored", kWait, 2));
  const auto stored = sim.eventsOfKind("stored");
  EXPECT_EQ(stored[0].field("file"), "max.zip.gz");
  EXPECT_EQ(stored[1].field("file"), "max.zip.ai");
  for (const char* name : {"max.zip.gz", "max.zip.ai"}) {
    EXPECT_EQ(fs::file_size(sim.transferFolder() / name), fs::file_size(parts / name)) << name;
  }
  ExpectNothingLeft();
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// A package's name is part of its firmware files' names on the dispenser. The files go there
// under the name's bytes in the system's code page, as the tool has always sent them: GBK under
// a Chinese Windows (the Windows tests run so), UTF-8 elsewhere.
TEST_F(VersionTest, PackageWithAChineseNameIsSentUnderItsCodePageName) {
#ifdef _WIN32
  const std::string wireName = "\xC9\xFD\xBC\xB6\xB0\xFC.zip";
#else
  const std::string wireName = "升级包.zip";
#endif
  InstallUnpacker();
  MakePackage("升级包.zip");
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession(kEnglish);
  ConnectAndWait(*session);
  frontEnd_.Clear();

  EXPECT_EQ(Send(*session, "升级包.zip"), StepOutcome::kSucceeded)
      << ::testing::PrintToString(frontEnd_.Transcript());
  ASSERT_TRUE(sim.waitForEvent("stored", kWait, 2));
  const auto stored = sim.eventsOfKind("stored");
  EXPECT_EQ(stored[0].field("file_hex"), Hex(wireName + ".gz"));
  EXPECT_EQ(stored[1].field("file_hex"), Hex(wireName + ".ai"));
  ExpectNothingLeft();
}

struct FailedSendCase {
  const char* name;
  std::vector<std::string> simulatorArgs;
  std::vector<std::string> packageArgs;
  bool installUnpacker;
  const char* storedEvent;  // what the dispenser saw of the firmware ("" for nothing)
  bool linkDrops = false;   // the connection is lost and logged in again on the way
};

void PrintTo(const FailedSendCase& c, std::ostream* out) { *out << c.name; }

class FailedSendTest : public VersionTest, public ::testing::WithParamInterface<FailedSendCase> {};

TEST_P(FailedSendTest, ReportsFailureInChineseAndLeavesNothing) {
  const FailedSendCase& c = GetParam();
  if (c.installUnpacker) InstallUnpacker();
  MakePackage("fw.zip", c.packageArgs);
  SimulatedDispenser sim(Simulator(1, c.simulatorArgs));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession(kEnglish);
  ConnectAndWait(*session);
  frontEnd_.Clear();

  EXPECT_EQ(Send(*session, "fw.zip"), StepOutcome::kFailed);
  std::vector<std::string> expected;
  if (c.linkDrops) {
    expected = {"log: The connection to the dispenser was lost; it is retried at every poll",
                "log: Logged in to the dispenser again; the connection is back"};
  }
  // This report has no English form.
  expected.insert(expected.end(), {"log: 发送版本到油机失败！", "box: 发送版本到油机失败！",
                                   "step: send_version failed"});
  EXPECT_THAT(frontEnd_.Transcript(), ElementsAreArray(expected));
  ExpectNothingLeft();
  if (std::string(c.storedEvent).empty()) {
    EXPECT_TRUE(sim.eventsOfKind("stored").empty());
    EXPECT_TRUE(sim.eventsOfKind("incomplete").empty());
  } else {
    EXPECT_TRUE(sim.waitForEvent(c.storedEvent, kWait));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedSendTest,
    ::testing::Values(
        // The archive unpacks, but holds no firmware files: both uploads fail locally.
        FailedSendCase{"EmptyArchive", {}, {"--empty-archive"}, true, ""},
        // Without rar.sh the script fails; nothing is uploaded after a failed unpack.
        FailedSendCase{"UnpackerMissing", {}, {}, false, ""},
        // The link drops in the middle of the first file; the second goes over a new login, but
        // success needs both.
        FailedSendCase{
            "DroppedDuringUpload", {"--drop-control-during-upload"}, {}, true, "dropped", true},
        // The dispenser confirms the firmware file yet keeps only part of it (a full flash).
        FailedSendCase{"StoredShort", {"--short-store"}, {}, true, "truncated"},
        FailedSendCase{
            "StoredShortListedWithList", {"--short-store", "--list-only"}, {}, true, "truncated"}),
    [](const ::testing::TestParamInfo<FailedSendCase>& info) { return info.param.name; });

// Whether the firmware files are there decides the upload, not how the unpacking script ended.
TEST_F(VersionTest, UnpackerThatFailsAfterProducingTheFilesStillSendsThem) {
  InstallUnpacker();
  MakeUnpackerFailAfterExtracting();
  MakePackage("fw.zip");
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  frontEnd_.Clear();

  EXPECT_EQ(Send(*session, "fw.zip"), StepOutcome::kSucceeded);
  ASSERT_TRUE(sim.waitForEvent("stored", kWait, 2));
  ExpectNothingLeft();
}

TEST_F(VersionTest, UnpackerThatRunsTooLongIsStoppedAndNothingIsUploaded) {
  InstallUnpacker();
  MakeUnpackerHang();
  MakePackage("fw.zip");
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  SessionOptions options = Options();
  options.unpackTimeout = std::chrono::milliseconds(500);
  std::unique_ptr<Unpacker> unpacker = MakePlatformUnpacker();
  unpacker_ = unpacker.get();
  auto session = std::make_unique<DispenserSession>(options, frontEnd_, std::move(unpacker));
  ConnectAndWait(*session);
  frontEnd_.Clear();

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(*session, "fw.zip"), StepOutcome::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_THAT(frontEnd_.Logs(), ElementsAre("发送版本到油机失败！"));
  EXPECT_TRUE(sim.eventsOfKind("stored").empty());
  ExpectNothingLeft();
}

// Package names may hold any character a file name may: the example unpacker passes them to
// 7-Zip so that none reads as a wildcard, a switch, a list file or its output folder's pattern.
TEST_F(VersionTest, PackageNamesWithAnyCharacterAFileNameAllowsAreSent) {
  InstallUnpacker();
  std::vector<std::string> names = {
      "-starts-like-a-switch.zip", "@starts-like-a-list.zip", ".starts-with-a-dot.zip",
      "blanks and & ; $x `y` 'q' (1) [2] {3} %PATH% !x! ^ ~ # = + ,.zip",
      "\xE5\x8D\x87\xE7\xBA\xA7 \xE5\x8C\x85.zip"};
#ifndef _WIN32
  // Names Windows does not allow.
  names.insert(names.end(), {"star*in-it.zip", "question?mark.zip"});
#endif
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession();
  ConnectAndWait(*session);
  std::size_t stored = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    MakePackage(name);
    ASSERT_EQ(Send(*session, name), StepOutcome::kSucceeded)
        << ::testing::PrintToString(frontEnd_.Transcript());
    stored += 2;
    ASSERT_TRUE(sim.waitForEvent("stored", kWait, stored));
    const auto events = sim.eventsOfKind("stored");
#ifndef _WIN32
    EXPECT_EQ(events[stored - 2].field("file"), name + ".gz");
    EXPECT_EQ(events[stored - 1].field("file"), name + ".ai");
#endif
    EXPECT_GT(std::stoull(events[stored - 2].field("size")), 1000u);
  }
  ExpectNothingLeft();
}

#ifndef _WIN32
// Only firmware files the package's archive vouches for as whole go to the dispenser, and never
// what a link leads to. Where the archive cannot be read, the unpacker's exit status decides.
// The unpackers here are shell scripts in the unpacker's place.
struct UnpackedFilesCase {
  const char* name;
  const char* unpacker;  // rar.sh, run in the scratch folder beside fw.zip.zip and 7z/
  bool plainArchive;     // the package is a zip archive (else bytes the tool cannot read)
  bool sent;
  std::vector<std::string> stored;  // what reaches the dispenser
  const char* detail;               // part of the failure's detail ("" when sent)
};

void PrintTo(const UnpackedFilesCase& c, std::ostream* out) { *out << c.name; }

class UnpackedFilesTest : public VersionTest,
                          public ::testing::WithParamInterface<UnpackedFilesCase> {};

constexpr const char* kExtract = "./7z/7z x -y -spd -ofw.zip -- ./fw.zip.zip >/dev/null\n";

TEST_P(UnpackedFilesTest, OnlyWholeFilesAreSent) {
  const UnpackedFilesCase& c = GetParam();
  InstallUnpacker();
  std::ofstream(work_ / "rar.sh", std::ios::trunc) << "#!/bin/sh\n" << c.unpacker;
  if (c.plainArchive) {
    MakePackage("fw.zip");
  } else {
    // Bytes that unscramble to something that is no zip archive.
    std::vector<std::uint8_t> bytes(4000, 0x42);
    ScramblePackage(bytes, PackageKey(bytes.size(), ExampleDeploySettings().packageFactor));
    fs::create_directories(work_ / "download");
    std::ofstream(work_ / "download" / "fw.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  SimulatedDispenser sim(Simulator(1));
  frontEnd_.SetControls(ControlsFor(sim, 1));
  auto session = MakeSession(kEnglish);
  ConnectAndWait(*session);
  frontEnd_.Clear();

  EXPECT_EQ(Send(*session, "fw.zip"), c.sent ? StepOutcome::kSucceeded : StepOutcome::kFailed);
  std::string detail;
  for (const FrontEndCall& call : frontEnd_.Calls()) {
    if (call.kind == FrontEndCall::Kind::kStep) detail = call.text;
  }
  EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
  if (!c.stored.empty()) {
    ASSERT_TRUE(sim.waitForEvent("stored", kWait, c.stored.size()));
  }
  std::vector<std::string> stored;
  for (const SimulatorEvent& event : sim.eventsOfKind("stored"))
    stored.push_back(event.field("file"));
  EXPECT_EQ(stored, c.stored);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Unpackers, UnpackedFilesTest,
    ::testing::Values(
        UnpackedFilesCase{"Whole", kExtract, true, true, {"fw.zip.gz", "fw.zip.ai"}, ""},
        // A full disk: 7-Zip stops part-way and fails; what it wrote is not sent.
        UnpackedFilesCase{"CutShort",
                          "./7z/7z x -y -spd -ofw.zip -- ./fw.zip.zip >/dev/null\n"
                          "truncate -s 40000 fw.zip/fw.zip.gz\nexit 2\n",
                          true,
                          false,
                          {"fw.zip.ai"},
                          "fw.zip.gz: the unpacker left it incomplete (40000 of 65536 bytes)"},
        UnpackedFilesCase{"EmptyAndASuccessStatus",
                          "./7z/7z x -y -spd -ofw.zip -- ./fw.zip.zip >/dev/null\n"
                          ": > fw.zip/fw.zip.gz\n",
                          true,
                          false,
                          {"fw.zip.ai"},
                          "fw.zip.gz: the unpacker left it incomplete (0 of 65536 bytes)"},
        UnpackedFilesCase{
            "SameSizeOtherBytes",
            "./7z/7z x -y -spd -ofw.zip -- ./fw.zip.zip >/dev/null\n"
            "printf X | dd of=fw.zip/fw.zip.ai bs=1 seek=10 conv=notrunc 2>/dev/null\n",
            true,
            false,
            {"fw.zip.gz"},
            "fw.zip.ai: the unpacked file differs"},
        // An unpacker that restores links (unzip does): one to a file of the system, one to a
        // copy of the very firmware elsewhere. Neither is followed.
        UnpackedFilesCase{"Links",
                          "./7z/7z x -y -spd -ofw.zip -- ./fw.zip.zip >/dev/null\n"
                          "mv fw.zip/fw.zip.ai ai-copy && ln -s \"$PWD/ai-copy\" fw.zip/fw.zip.ai\n"
                          "rm fw.zip/fw.zip.gz && ln -s /etc/hostname fw.zip/fw.zip.gz\n",
                          true,
                          false,
                          {},
                          "fw.zip.gz: a link"},
        UnpackedFilesCase{
            "UnreadableArchiveAndASuccessStatus",
            "mkdir fw.zip && echo gz > fw.zip/fw.zip.gz && echo ai > fw.zip/fw.zip.ai\n",
            false,
            true,
            {"fw.zip.gz", "fw.zip.ai"},
            ""},
        UnpackedFilesCase{
            "UnreadableArchiveAndAFailureStatus",
            "mkdir fw.zip && echo gz > fw.zip/fw.zip.gz && echo ai > fw.zip/fw.zip.ai\n"
            "exit 2\n",
            false,
            false,
            {},
            "fw.zip.gz: the unpacker failed"}),
    [](const ::testing::TestParamInfo<UnpackedFilesCase>& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace ulvek::testing
