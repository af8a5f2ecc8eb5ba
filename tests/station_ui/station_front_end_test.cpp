// The station window's side of a run: what the dispensers' threads say reaches the window's thread
// in order, in batches, with progress coalesced, and never holds a dispenser.
#include "station_ui/station_front_end.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "tests/ui/gui_test_support.h"

namespace ulvek::testing {
namespace {

TEST(StationFrontEnd, ManyDispensersEventsArriveInOrderInFewBatchesWithTheLatestProgress) {
  constexpr std::size_t kDispensers = 32;
  constexpr int kReports = 2000;
  std::vector<std::vector<std::string>> logs(kDispensers);
  std::vector<std::uint64_t> progress(kDispensers, 0);
  std::vector<std::string> statuses(kDispensers);
  int batches = 0;
  bool finished = false;
  StationFrontEnd frontEnd(
      kDispensers, kEnglish,
      [&](std::vector<std::pair<std::size_t, RowNews>> news) {
        ++batches;
        for (auto& [index, each] : news) {
          for (std::string& line : each.logLines) logs[index].push_back(std::move(line));
          if (each.progress) progress[index] = each.progress->sent;
          if (each.status) statuses[index] = *each.status;
        }
      },
      [&] { finished = true; });

  std::vector<std::thread> dispensers;
  for (std::size_t index = 0; index < kDispensers; ++index) {
    dispensers.emplace_back([&frontEnd, index] {
      SessionEvents& events = frontEnd.EventsOf(index);
      for (int report = 1; report <= kReports; ++report) {
        events.UploadProgress("fw.gz", static_cast<std::uint64_t>(report), kReports);
        if (report % 100 == 0) events.AppendLog("line " + std::to_string(report));
      }
      // A message goes to the log and the status at once, without waiting for anyone.
      events.ShowMessage("a message");
      events.StepFinished(SessionStep::kSendVersion, StepOutcome::kSucceeded, "");
    });
  }
  for (std::thread& dispenser : dispensers) dispenser.join();
  frontEnd.RunFinished({});
  ASSERT_TRUE(WaitUntil([&] { return finished; }));

  // One queued delivery at a time: far fewer batches than reports.
  EXPECT_LT(batches, static_cast<int>(kDispensers) * kReports / 10);
  for (std::size_t index = 0; index < kDispensers; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(progress[index], static_cast<std::uint64_t>(kReports));
    ASSERT_EQ(logs[index].size(), static_cast<std::size_t>(kReports / 100 + 1));
    EXPECT_EQ(logs[index].front(), "line 100");
    EXPECT_EQ(logs[index].back(), "a message");
    EXPECT_EQ(statuses[index], "Send version: succeeded");
  }
}

}  // namespace
}  // namespace ulvek::testing
