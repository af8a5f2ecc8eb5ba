// The station window's side of a run: what the dispensers' threads say reaches the window's thread
// in order, in batches, with progress coalesced, and never holds a dispenser.
#include "station_ui/station_front_end.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "station_ui/station_table_model.h"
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
      // Moved from through the structured binding (clang-tidy 14 does not see it).
      // NOLINTNEXTLINE(performance-unnecessary-value-param)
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
      events.StepFinished({SessionStep::kSendVersion, StepOutcome::kSucceeded, "", {}});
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

// How a row shows what its run said: a lost link after the wait, a result coloured by how it ended.
TEST(StationTableModel, ARowShowsItsWaitItsLostLinkAndItsResultByHowTheRunEnded) {
  StationTableModel model;
  ASSERT_EQ(model.AddRow(), 0);
  model.SetPhase(0, RowPhase::kQueued);
  EXPECT_TRUE(model.State(0).busy());
  EXPECT_FALSE(model.flags(model.index(0, StationTableModel::kAddress)) & Qt::ItemIsEditable);

  RowNews news;
  news.started = true;
  news.wait = ReplyWait{true,
                        SessionStep::kUpgradeResult,
                        "RCMEvent.xml",
                        {},
                        "Waiting for the upgrade result (RCMEvent.xml) since 10:02:03",
                        true};
  model.Apply(0, std::move(news), kEnglish);
  EXPECT_EQ(model.State(0).phase, RowPhase::kRunning);
  EXPECT_EQ(model.State(0).waiting.toStdString(),
            "Waiting for the upgrade result (RCMEvent.xml) since 10:02:03 (the connection to the "
            "dispenser is lost)");

  struct Case {
    station::DispenserResult result;
    RowPhase phase;
  };
  for (const Case& each : {Case{station::DispenserResult::kSucceeded, RowPhase::kSucceeded},
                           Case{station::DispenserResult::kStepRefused, RowPhase::kFailed},
                           Case{station::DispenserResult::kConnectFailed, RowPhase::kFailed},
                           Case{station::DispenserResult::kInterrupted, RowPhase::kStopped}}) {
    RowNews end;
    end.outcome = station::DispenserOutcome{each.result, "the result"};
    model.Apply(0, std::move(end), kEnglish);
    EXPECT_EQ(model.State(0).phase, each.phase);
    EXPECT_EQ(model.State(0).result, "the result");
    EXPECT_TRUE(model.State(0).waiting.isEmpty());
    EXPECT_TRUE(
        model.data(model.index(0, StationTableModel::kResult), Qt::BackgroundRole).isValid());
  }
}

}  // namespace
}  // namespace ulvek::testing
