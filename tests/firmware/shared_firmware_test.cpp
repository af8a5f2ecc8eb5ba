/*
 * Runs several sessions against one SharedFirmware and checks what each gets back from Get. One
 * caller runs the Prepare callback; callers that arrive meanwhile block until it ends and then
 * share its folder and archive data. The callback's result steers later calls: after true they get
 * kReady, after false kOnYourOwn. A raised cancel flag ends the wait with kCancelled. Each test
 * makes its own object, so no state passes between them.
 */
#include "firmware/shared_firmware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = SharedFirmware::Use::Kind;

TEST(SharedFirmwareTest, TheFirstSessionPreparesAndTheOthersWaitForItsFiles) {
  fs::path scratch;
  std::atomic<int> preparations{0};
  {
    // The inner block ends the object's life before the last check; the path is kept outside it,
    // so the folder can be looked for afterwards.
    SharedFirmware shared;
    const SharedFirmware::Prepare prepare = [&](Unpacker&, const fs::path& at,
                                                UnpackedFirmware& made) {
      ++preparations;
      std::this_thread::sleep_for(200ms);  // the others arrive while this runs
      fs::create_directories(at / "fw.zip");
      std::ofstream(at / "fw.zip" / "fw.zip.gz") << "gz";
      made.archiveRead = true;
      made.archived["fw.zip.gz"] = {2, 0x12345678};
      return true;
    };
    // Sized before any thread starts and not resized later, so each thread can write its own
    // element through a reference without a lock.
    std::vector<SharedFirmware::Use> uses(4);
    std::vector<std::thread> sessions;
    sessions.reserve(uses.size());
    std::atomic<bool> notCancelled{false};
    for (auto& use : uses) {
      sessions.emplace_back([&] { use = shared.Get("fw.zip", notCancelled, prepare); });
    }
    // The results may be read only after every thread has ended.
    for (auto& session : sessions) session.join();

    EXPECT_EQ(preparations.load(), 1);
    int preparedHere = 0;
    for (const auto& use : uses) {
      preparedHere += use.kind == Kind::kPreparedHere ? 1 : 0;
      EXPECT_TRUE(use.kind == Kind::kPreparedHere || use.kind == Kind::kReady);
      EXPECT_EQ(use.folder, uses[0].folder);
      // What the archive said of the files reaches every session, to check them by.
      EXPECT_TRUE(use.firmware.archiveRead);
      EXPECT_EQ(use.firmware.archived.count("fw.zip.gz"), 1u);
    }
    EXPECT_EQ(preparedHere, 1);
    EXPECT_TRUE(fs::exists(uses[0].folder / "fw.zip.gz"));
    scratch = uses[0].folder.parent_path();
  }
  EXPECT_FALSE(fs::exists(scratch)) << "the scratch folder goes with the object";
}

TEST(SharedFirmwareTest, AfterAFailedPreparationEachSessionPreparesOnItsOwn) {
  SharedFirmware shared;
  std::atomic<bool> notCancelled{false};
  int preparations = 0;
  const SharedFirmware::Prepare failing = [&](Unpacker&, const fs::path&, UnpackedFirmware&) {
    ++preparations;
    return false;
  };
  // The kind tells who ran the callback, not whether it succeeded, so a failed run is still
  // kPreparedHere.
  EXPECT_EQ(shared.Get("fw.zip", notCancelled, failing).kind, Kind::kPreparedHere);
  EXPECT_EQ(shared.Get("fw.zip", notCancelled, failing).kind, Kind::kOnYourOwn);
  EXPECT_EQ(preparations, 1);
}

TEST(SharedFirmwareTest, AWaitingSessionThatIsCancelledStopsWaiting) {
  SharedFirmware shared;
  std::atomic<bool> notCancelled{false};
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::thread preparer([&] {
    // Holds the preparation open until release is set, so the second Get surely finds it
    // unfinished.
    shared.Get("fw.zip", notCancelled, [&](Unpacker&, const fs::path&, UnpackedFirmware&) {
      entered.store(true);
      while (!release.load()) std::this_thread::sleep_for(10ms);
      return true;
    });
  });
  while (!entered.load()) std::this_thread::sleep_for(5ms);
  std::atomic<bool> cancelled{true};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(shared
                .Get("fw.zip", cancelled,
                     [](Unpacker&, const fs::path&, UnpackedFirmware&) { return true; })
                .kind,
            Kind::kCancelled);
  // Release is set only below, so this Get cannot have returned because the preparation ended.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  release.store(true);
  preparer.join();
}

}  // namespace
}  // namespace ulvek
