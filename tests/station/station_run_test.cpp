/*
 * Runs whole station upgrades against simulated dispensers and checks how a run limits, orders,
 * stops and records them. The fixture owns the simulators, a work folder and the history store; a
 * test adds dispensers first, turns them into plans, and hands these with a RecordedRun to a
 * StationRun. RecordedRun collects the callbacks under locks, while the simulators' events and the
 * marks of the unpacker script show what happened outside the run. Outcomes are read after Wait
 * and the history last, because Attempts finishes the store that the plans point to.
 */
#include "station/station_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "history/history_reader.h"
#include "history/history_records.h"
#include "history/history_store.h"
#include "tests/support/simulated_dispenser.h"
#include "tests/support/upgrade_work_folder.h"

namespace ulvek {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using station::DispenserOutcome;
using station::DispenserResult;
using testing::SimulatedDispenser;
using testing::SimulatorEvent;
using testing::SimulatorOptions;
using testing::UpgradeWorkFolder;

// Serves both as the run's own time limit and as the longest wait for a simulator event, so a hang
// ends in a failed test.
constexpr auto kWait = 60s;

// What a front end hears of a run: each dispenser's log, who started in which order, the ends.
class RecordedRun : public station::StationRunEvents {
 public:
  // All logs exist before the run starts and the vector never changes afterwards, so EventsOf and
  // LogOf can index it without taking the lock.
  explicit RecordedRun(std::size_t dispensers) {
    for (std::size_t i = 0; i < dispensers; ++i) logs_.push_back(std::make_unique<Log>());
  }

  SessionEvents& EventsOf(std::size_t index) override { return *logs_.at(index); }
  void DispenserStarted(std::size_t index) override {
    std::lock_guard lock(mutex_);
    started_.push_back(index);
  }
  void DispenserFinished(std::size_t index, const DispenserOutcome& outcome) override {
    (void)outcome;
    std::lock_guard lock(mutex_);
    finished_.push_back(index);
  }
  void RunFinished(const std::vector<DispenserOutcome>& outcomes) override {
    std::lock_guard lock(mutex_);
    // Counted rather than flagged, so that a second call would show up in the tests that expect
    // exactly 1.
    ++runsFinished_;
    runOutcomes_ = outcomes;
  }

  // The getters return copies made under the lock, so a caller can go through the result while
  // callbacks still come in.
  std::vector<std::size_t> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t finishedCount() const {
    std::lock_guard lock(mutex_);
    return finished_.size();
  }
  int runsFinished() const {
    std::lock_guard lock(mutex_);
    return runsFinished_;
  }
  std::vector<DispenserOutcome> runOutcomes() const {
    std::lock_guard lock(mutex_);
    return runOutcomes_;
  }
  std::string LogOf(std::size_t index) const { return logs_.at(index)->text(); }

 private:
  // Each log has a mutex of its own, so lines for one dispenser do not wait for another's or for
  // the run's callbacks.
  class Log : public SessionEvents {
   public:
    void AppendLog(const std::string& line) override {
      std::lock_guard lock(mutex_);
      text_ += line + "\n";
    }
    std::string text() const {
      std::lock_guard lock(mutex_);
      return text_;
    }

   private:
    mutable std::mutex mutex_;
    std::string text_;
  };

  // Held by pointer because a Log contains a mutex and can be neither copied nor moved; the
  // references given out by EventsOf stay valid for the life of this object.
  std::vector<std::unique_ptr<Log>> logs_;
  mutable std::mutex mutex_;
  std::vector<std::size_t> started_;
  std::vector<std::size_t> finished_;
  int runsFinished_ = 0;
  std::vector<DispenserOutcome> runOutcomes_;
};

class StationRunTest : public ::testing::Test {
 protected:
  // `extra[i]`: fault switches of dispenser i's simulator.
  void AddDispensers(std::size_t count, const std::vector<std::vector<std::string>>& extra = {}) {
    for (std::size_t i = 0; i < count; ++i) {
      SimulatorOptions options;
      options.type = 2;
      // MostLoggedInAtOnce needs the time in the `at` field of the login and logout events.
      options.extraArgs = {"--session-times"};
      // `extra` may be shorter than `count`: the dispensers past its end get no fault switches and
      // behave normally.
      if (i < extra.size()) {
        options.extraArgs.insert(options.extraArgs.end(), extra[i].begin(), extra[i].end());
      }
      dispensers_.push_back(std::make_unique<SimulatedDispenser>(options));
    }
  }

  std::vector<station::DispenserPlan> Plans(const std::string& frontEnd = "station-window") {
    std::vector<station::DispenserPlan> plans;
    for (const auto& dispenser : dispensers_) {
      station::DispenserPlan plan = UpgradeWorkFolder::UpgradePlan(dispenser->port(), 100ms);
      // The plan keeps a pointer to the fixture's store, so the run must be gone before the
      // fixture is. A run that is local to the test body is.
      plan.history = &history_;
      plan.frontEnd = frontEnd;
      plans.push_back(std::move(plan));
    }
    return plans;
  }

  // The deadline is fixed when this is called, which is while the StationRun is being constructed,
  // not when Start is called.
  station::RunLimits Limits() const { return {std::chrono::steady_clock::now() + kWait}; }

  // The most sessions the simulators saw logged in at the same time, all of them together.
  int MostLoggedInAtOnce() const {
    // Every login becomes +1 and every logout -1; in order of time, the running sum is the number
    // of open sessions. Logins at 1.0, 1.2 and 1.5 with logouts at 1.5, 2.0 and 2.1 give the sums
    // 1, 2, 1, 2, 1, 0, so the most is 2.
    std::vector<std::pair<double, int>> changes;
    for (const auto& dispenser : dispensers_) {
      for (const SimulatorEvent& event : dispenser->parsedEvents()) {
        // A refused login opens no session; counting it would leave the sum above 0 at the end.
        if (event.kind() == "login" && event.field("ok") == "true") {
          changes.emplace_back(std::stod(event.field("at")), +1);
        } else if (event.kind() == "logout") {
          changes.emplace_back(std::stod(event.field("at")), -1);
        }
      }
    }
    // Pairs with equal times compare by their second value, and -1 sorts before +1. A session that
    // begins just as another ends is therefore not counted as overlapping it.
    std::sort(changes.begin(), changes.end());  // a logout before a login at the same moment
    int now = 0;
    int most = 0;
    for (const auto& [at, change] : changes) most = std::max(most, now += change);
    EXPECT_EQ(now, 0) << "a session that never logged out";
    return most;
  }

  // Call it once the run is over: it finishes the store before reading the file, and the plans use
  // that same store.
  std::vector<history::AttemptRecord> Attempts() {
    history_.Finish();
    const history::HistoryReading reading = history::ReadHistory(historyFile_, {});
    EXPECT_EQ(reading.error, "");
    return reading.attempts;
  }

  // Has the work folder's unpacker note each of its runs in `unpackerRuns_`, as a line with the
  // time it began on the clock of the simulators' session times.
  void MarkUnpackerRuns() {
    // Call this before the run starts, as it rewrites the script that the run's unpacker executes.
    const fs::path script = work_.path() / "rar.sh";
    std::ifstream in(script);
    // The whole script must be in memory before the file is opened again, since std::ios::trunc
    // empties it.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream out(script, std::ios::trunc);
    // The marking line goes in front of the old script, whose own first line, if it is a `#!`
    // line, is then a plain comment to the shell. `>>` appends, so the number of lines in the
    // marks file is the number of unpacker runs.
    out << "#!/bin/sh\n"
        << ULVEK_SYSTEM_PYTHON " -c 'import time; print(time.monotonic())' >> '"
        << unpackerRuns_.string() << "'\n"
        << text;
  }

  // Until the unpacker has run there is no marks file; the stream then fails to open, no line is
  // read and the result is empty. That makes it fit for polling.
  std::vector<double> UnpackerRuns() const {
    std::vector<double> runs;
    std::ifstream in(unpackerRuns_);
    for (std::string line; std::getline(in, line);) runs.push_back(std::stod(line));
    return runs;
  }

  // The order of these members matters: the paths are built from `work_`, and `history_` needs its
  // file path. Members are destroyed in reverse, so the simulators go first and `historyNotices_`
  // outlives the store whose callback appends to it.
  UpgradeWorkFolder work_;
  fs::path unpackerRuns_ = work_.path() / "unpacker-runs.txt";
  fs::path historyFile_ = work_.path() / "service-history.db";
  // Gets one entry for each notice, whatever the notice says; the tests only ask whether there
  // were any.
  std::vector<std::string> historyNotices_;
  history::HistoryStore history_{historyFile_, [this](const history::HistoryNotice&) {
                                   historyNotices_.emplace_back("notice");
                                 }};
  std::vector<std::unique_ptr<SimulatedDispenser>> dispensers_;
};

TEST_F(StationRunTest, DrivesNoMoreDispensersAtOnceThanAllowedAndStartsTheOthersInOrder) {
  // Slow logins keep each session long enough that dispensers run side by side when allowed to.
  AddDispensers(5, std::vector<std::vector<std::string>>(5, {"--slow-login", "0.2"}));
  MarkUnpackerRuns();
  RecordedRun events(dispensers_.size());
  // The run gets a reference to `events`, which is declared first and so is destroyed after it.
  // The last argument allows two dispensers at a time.
  station::StationRun run(Plans(), work_.Options("run"), Limits(), events, 2);
  run.Start();
  const std::vector<DispenserOutcome> outcomes = run.Wait();

  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].result, DispenserResult::kSucceeded) << i << ": " << outcomes[i].text;
  }
  // Exactly 2 checks both sides: 3 would break the limit, and 1 would mean that the dispensers
  // never ran side by side.
  EXPECT_EQ(MostLoggedInAtOnce(), 2);
  EXPECT_EQ(UnpackerRuns().size(), 1u) << "one unpack for the whole run";
  EXPECT_EQ(events.started(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(events.runsFinished(), 1);
  EXPECT_TRUE(run.Finished());
  // The history lists the attempts in the plans' order, under the front end's name.
  const std::vector<history::AttemptRecord> attempts = Attempts();
  // ASSERT rather than EXPECT, because the loop below indexes `dispensers_` by the attempt's
  // position.
  ASSERT_EQ(attempts.size(), dispensers_.size());
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_EQ(attempts[i].start.port, dispensers_[i]->port());
    EXPECT_EQ(attempts[i].start.frontEnd, "station-window");
    EXPECT_EQ(attempts[i].result, history::kSucceeded);
  }
  EXPECT_TRUE(historyNotices_.empty());
}

TEST_F(StationRunTest, AStoppedDispenserEndsInterruptedAndTheOthersGoOn) {
  // The middle dispenser never reports its upgrade: it waits until it is stopped.
  AddDispensers(3, {{}, {"--no-reply", "upgrade"}, {}});
  RecordedRun events(dispensers_.size());
  station::StationRun run(Plans(), work_.Options("run"), Limits(), events);
  run.Start();
  // Stop must come after the activate command has been answered. Stopped earlier, the dispenser
  // would not yet hold the command, and the outcome text checked below would not fit.
  ASSERT_TRUE(dispensers_[1]->waitForEvent("command", kWait));
  ASSERT_TRUE(dispensers_[1]->waitForEvent("reply", kWait));  // the activation reply
  run.Stop(1);
  const std::vector<DispenserOutcome> outcomes = run.Wait();

  EXPECT_EQ(outcomes[0].result, DispenserResult::kSucceeded) << outcomes[0].text;
  EXPECT_EQ(outcomes[2].result, DispenserResult::kSucceeded) << outcomes[2].text;
  EXPECT_EQ(outcomes[1].result, DispenserResult::kInterrupted);
  // What it had stored already is said: the dispenser acts on it regardless.
  EXPECT_EQ(outcomes[1].text,
            "Failed: Interrupted; the activate command SwUpdate is already on the dispenser");
  EXPECT_EQ(events.runOutcomes().size(), 3u);

  const std::vector<history::AttemptRecord> attempts = Attempts();
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(attempts[0].result, history::kSucceeded);
  // The history words it differently from the outcome: the attempt's result is unfinished, and the
  // interruption is its detail.
  EXPECT_EQ(attempts[1].result, history::kUnfinished);
  EXPECT_EQ(attempts[1].resultDetail, history::kInterrupted);
  EXPECT_EQ(attempts[2].result, history::kSucceeded);
}

TEST_F(StationRunTest, StopAllEndsTheRunningOneAndNeverStartsTheWaitingOnes) {
  // Only dispenser 0 gets a fault. The other two would succeed if they were started, so their
  // interrupted outcomes can only come from StopAll.
  AddDispensers(3, {{"--no-reply", "upgrade"}});
  RecordedRun events(dispensers_.size());
  station::StationRun run(Plans(), work_.Options("run"), Limits(), events, 1);
  run.Start();
  // A command seen by dispenser 0 proves that it holds the single place, so the other two are
  // still waiting when StopAll is called.
  ASSERT_TRUE(dispensers_[0]->waitForEvent("command", kWait));
  run.StopAll();
  const std::vector<DispenserOutcome> outcomes = run.Wait();

  ASSERT_EQ(outcomes.size(), 3u);
  for (const DispenserOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.result, DispenserResult::kInterrupted) << outcome.text;
  }
  // Nothing was sent to this dispenser, so the text lacks the part about a command that is already
  // stored.
  EXPECT_EQ(outcomes[1].text, "Failed: Interrupted");
  EXPECT_EQ(events.started(), std::vector<std::size_t>{0});
  // Dispensers that never started are reported as finished too: one start, but three ends.
  EXPECT_EQ(events.finishedCount(), 3u);
  EXPECT_EQ(events.runsFinished(), 1);
  EXPECT_TRUE(dispensers_[1]->eventsOfKind("login").empty());
  EXPECT_TRUE(dispensers_[2]->eventsOfKind("login").empty());
  // Every attempt was opened when the run started, and each is closed as interrupted.
  const std::vector<history::AttemptRecord> attempts = Attempts();
  ASSERT_EQ(attempts.size(), 3u);
  for (const history::AttemptRecord& attempt : attempts) {
    EXPECT_EQ(attempt.result, history::kUnfinished);
    EXPECT_EQ(attempt.resultDetail, history::kInterrupted);
  }
}

TEST_F(StationRunTest, ThePackageIsUnpackedWhenTheRunStartsWithoutWaitingForALogin) {
  // Dispensers that take a connection and never greet: nobody ever logs in.
  AddDispensers(2, {{"--silent"}, {"--silent"}});
  MarkUnpackerRuns();
  RecordedRun events(dispensers_.size());
  station::StationRun run(Plans(), work_.Options("run"), Limits(), events);
  run.Start();
  const auto until = std::chrono::steady_clock::now() + kWait;
  // Ends at the first mark, or early if the run is over, so a run that fails at once does not cost
  // the full wait.
  while (UnpackerRuns().empty() && !run.Finished() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(UnpackerRuns().size(), 1u);
  // Checked before StopAll, while the run is still trying to reach the dispensers.
  for (const auto& dispenser : dispensers_) EXPECT_TRUE(dispenser->eventsOfKind("login").empty());
  run.StopAll();
  for (const DispenserOutcome& outcome : run.Wait()) {
    EXPECT_EQ(outcome.result, DispenserResult::kInterrupted) << outcome.text;
  }
}

}  // namespace
}  // namespace ulvek
