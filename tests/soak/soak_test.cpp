// Many upgrade sessions at once, over and over, against simulated dispensers that restart under
// them, one of which answers with malformed replies. Nothing may crash, leak memory or descriptors,
// and every upgrade must end with the outcome that matches what its dispenser did.
//
// ULVEK_SOAK_SESSIONS (default 12) and ULVEK_SOAK_SECONDS (default 40) set the size; `make soak`
// runs 64 sessions for 600 seconds.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/console_output.h"
#include "cli/dispenser_run.h"
#include "cli/exit_codes.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/simulated_dispenser.h"
#include "tests/support/upgrade_work_folder.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using cli::ExitCode;

// One upgrade normally takes a few seconds; one caught by a restart waits for replies that its
// restarted dispenser no longer owes, and ends here.
constexpr auto kRoundLimit = 15s;
constexpr auto kPauseAfterFailure = 1100ms;
constexpr auto kPauseBetweenUpgrades = 1100ms;
constexpr auto kPauseJitter = 1000ms;
// From this length on the warm-up is a whole minute.
constexpr auto kLongRun = 240s;
// What may stay allocated after the sessions: the libraries' own state, set up on first use, and
// the few different failure texts kept. A leak of 32 bytes an upgrade is more after a long run.
constexpr long kHeapLeftAfterRunKiB = 256;
// The most heap one session holds at once while it transfers: its transfer blocks of half a
// megabyte each way and the local file's buffer, with room for the rest.
constexpr long kHeapPerSessionKiB = 2048;

int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::max(1, std::atoi(text));
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Resident memory of this process, in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// What the allocator holds for live objects, in KiB.
long HeapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

struct Round {
  std::size_t dispenser = 0;
  Clock::time_point start;
  Clock::time_point end;
  ExitCode code = ExitCode::kFailure;
  // What a failure said, kept once however often it is said; null for a success.
  const std::string* text = nullptr;
};

struct Window {
  Clock::time_point start;
  Clock::time_point end;
  bool Overlaps(const Round& round) const { return round.start <= end && start <= round.end; }
};

class Soak {
 public:
  Soak(int sessions, std::chrono::seconds duration)
      : sessions_(static_cast<std::size_t>(sessions)), duration_(duration) {}

  void Prepare() {
    // Room for every record up front, and written once, so that the records of a long run neither
    // grow the heap nor bring in new pages of resident memory while it is watched. Every round
    // ends with a pause, which bounds how many there can be.
    const auto sessionTime = duration_ + 3 * kRoundLimit;
    rounds_.resize(sessions_ * static_cast<std::size_t>(sessionTime / kPauseBetweenUpgrades + 1));
    rounds_.clear();
    recordRoom_ = rounds_.capacity();
    for (std::size_t i = 0; i < sessions_; ++i) {
      SimulatorOptions options;
      options.replyDelaySeconds = 0.05;
      // The simulators' command lines would pile up in this process's heap, the one watched here.
      options.extraArgs = {"--quiet"};
      if (i == kMalformedDispenser) {
        options.extraArgs.insert(options.extraArgs.end(), {"--malformed-reply", "upgrade"});
      }
      simulators_.push_back(std::make_unique<SimulatedDispenser>(options));
    }
    // What the sessions print goes nowhere, unless ULVEK_SOAK_LOG names a file for it.
    const char* log = std::getenv("ULVEK_SOAK_LOG");
    output_ = std::fopen(log != nullptr && *log != '\0' ? log : "/dev/null", "w");
    ASSERT_NE(output_, nullptr);
  }

  void Run() {
    console_ = std::make_unique<cli::ConsoleOutput>(output_, output_,
                                                    cli::ConsoleOutput::Mode::kText, false);
    baselineDescriptors_ = OpenDescriptors();
    heapBeforeKiB_ = HeapInUseKiB();
    const auto begin = Clock::now();
    deadline_ = begin + duration_;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sessions_; ++i) threads.emplace_back([this, i] { Upgrades(i); });

    // Memory and descriptors are sampled while the sessions run. The servers restart half way
    // through the warm-up and at half of the time, which leaves time to see every session
    // recover. A restart makes every session fail and start again at once, the busiest moment of
    // the run; the first one falls in the warm-up, so that the peak memory measured later has a
    // peak of the same kind to be compared with.
    const auto warmUp = std::min<Clock::duration>(60s, duration_ / 4);
    std::vector<Clock::time_point> restartAt = {begin + warmUp / 2, begin + duration_ / 2};
    std::thread restarting;
    // Every half minute, the lowest and highest heap in use and resident memory seen in it: a leak
    // lifts the lowest, sessions that happen to transfer at once lift only the highest.
    auto windowStart = begin;
    long heapLow = LONG_MAX;
    long heapHigh = 0;
    long residentLow = LONG_MAX;
    long residentHigh = 0;
    while (Clock::now() < deadline_) {
      const long residentKiB = ResidentKiB();
      long& peak = Clock::now() - begin < warmUp ? warmUpPeakKiB_ : laterPeakKiB_;
      peak = std::max(peak, residentKiB);
      const long heapKiB = HeapInUseKiB();
      long& heap = Clock::now() - begin < warmUp ? warmUpHeapKiB_ : laterHeapKiB_;
      heap = std::max(heap, heapKiB);
      heapLow = std::min(heapLow, heapKiB);
      heapHigh = std::max(heapHigh, heapKiB);
      residentLow = std::min(residentLow, residentKiB);
      residentHigh = std::max(residentHigh, residentKiB);
      if (Clock::now() - windowStart >= 30s) {
        std::printf(
            "soak: %4llds heap in use %ld to %ld KiB, resident %ld to %ld KiB\n",
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begin).count()),
            heapLow, heapHigh, residentLow, residentHigh);
        std::fflush(stdout);
        windowStart = Clock::now();
        heapLow = residentLow = LONG_MAX;
        heapHigh = residentHigh = 0;
      }
      peakDescriptors_ = std::max(peakDescriptors_, OpenDescriptors());
      // The restarts take a while; memory and descriptors are watched meanwhile.
      if (!restartAt.empty() && Clock::now() >= restartAt.front()) {
        restartAt.erase(restartAt.begin());
        if (restarting.joinable()) restarting.join();
        restarting = std::thread([this] { RestartAll(); });
      }
      std::this_thread::sleep_for(250ms);
    }
    if (restarting.joinable()) restarting.join();
    for (std::thread& thread : threads) thread.join();
    console_.reset();
    finalDescriptors_ = OpenDescriptors();
    heapAfterKiB_ = HeapInUseKiB();
  }

  void Check() const {
    std::size_t succeeded = 0;
    for (const Round& round : rounds_) {
      SCOPED_TRACE("dispenser " + std::to_string(round.dispenser) + ": " + Text(round));
      const bool caughtByRestart =
          std::any_of(restarts_.begin(), restarts_.end(),
                      [&](const Window& window) { return window.Overlaps(round); });
      if (round.dispenser == kMalformedDispenser) {
        // Its upgrade result is never readable: never a success, never a wait to the limit.
        if (!caughtByRestart) {
          EXPECT_EQ(round.code, ExitCode::kStepRefused);
        }
        EXPECT_NE(round.code, ExitCode::kSuccess);
      } else if (!caughtByRestart) {
        EXPECT_EQ(round.code, ExitCode::kSuccess);
      } else {
        // A restart mid-upgrade ends in a failure that says so, or in a success when the
        // restart fell between two steps; never in a local problem or a bad command line.
        EXPECT_NE(round.code, ExitCode::kFailure);
        EXPECT_NE(round.code, ExitCode::kUsage);
      }
      succeeded += round.code == ExitCode::kSuccess ? 1 : 0;
    }
    // Every dispenser but the malformed one upgraded after the last restart.
    for (std::size_t i = 0; i < sessions_; ++i) {
      if (i == kMalformedDispenser) continue;
      EXPECT_TRUE(Recovered(i)) << "dispenser " << i << " did not recover from the restarts";
    }
    EXPECT_GT(succeeded, sessions_);
    EXPECT_EQ(rounds_.capacity(), recordRoom_) << "the records outgrew their room while watched";

    // Every session's connections, files and pipes are gone with it.
    EXPECT_EQ(finalDescriptors_, baselineDescriptors_);
    EXPECT_LE(peakDescriptors_, baselineDescriptors_ + sessions_ * 16);
#ifndef ULVEK_UNDER_ASAN
    // The sanitizer's quarantine holds freed memory back on purpose; its leak check stands in.
    // What the sessions allocate is gone with them: a leak of a few bytes an upgrade shows here.
    EXPECT_LE(heapAfterKiB_, heapBeforeKiB_ + kHeapLeftAfterRunKiB)
        << "heap in use was " << heapBeforeKiB_ << " KiB before the sessions and " << heapAfterKiB_
        << " KiB after them";
    // The heap in use swings by megabytes with how many sessions transfer at once (each transfer
    // has its blocks of half a megabyte). Its peak is held to what all the sessions can hold at
    // once, not to the warm-up's peak: which of two random moments happened to see more sessions
    // transferring is chance, and a run once failed by 15 KiB of 4 MiB that way. It catches a
    // leak that grows fast; the heap after the run catches the slow ones.
    EXPECT_LE(laterHeapKiB_, heapBeforeKiB_ + static_cast<long>(sessions_) * kHeapPerSessionKiB)
        << "heap in use peaked at " << laterHeapKiB_ << " KiB after the warm-up (" << warmUpHeapKiB_
        << " KiB in it) with " << sessions_ << " sessions";
    // Peak memory: resident memory keeps what the busiest moments needed, so a run whose warm-up
    // is a whole minute, a restart included, is held to 5 %.
    if (duration_ >= kLongRun) {
      EXPECT_LE(laterPeakKiB_, warmUpPeakKiB_ + warmUpPeakKiB_ / 20)
          << "peak resident memory grew from " << warmUpPeakKiB_ << " KiB after the warm-up to "
          << laterPeakKiB_ << " KiB";
    }
#endif
    std::map<std::string, int> endings;
    for (const Round& round : rounds_)
      ++endings[std::to_string(static_cast<int>(round.code)) + " " + Text(round)];
    for (const auto& [ending, count] : endings)
      std::printf("soak: %6d x %s\n", count, ending.c_str());
    std::printf(
        "soak: heap in use: %ld KiB before the sessions, %ld KiB after them; peak %ld KiB after "
        "warm-up %ld KiB\n",
        heapBeforeKiB_, heapAfterKiB_, laterHeapKiB_, warmUpHeapKiB_);
    std::printf(
        "soak: %zu sessions, %zu upgrades (%zu succeeded), peak %ld KiB after warm-up %ld "
        "KiB, descriptors %zu -> peak %zu -> %zu\n",
        sessions_, rounds_.size(), succeeded, laterPeakKiB_, warmUpPeakKiB_, baselineDescriptors_,
        peakDescriptors_, finalDescriptors_);
  }

  ~Soak() {
    if (output_ != nullptr) std::fclose(output_);
  }

 private:
  static constexpr std::size_t kMalformedDispenser = 0;

  static std::string Text(const Round& round) {
    return round.text != nullptr ? *round.text : std::string();
  }

  // Whether dispenser `i` has upgraded since its last restart.
  bool Recovered(std::size_t i) const {
    std::lock_guard lock(mutex_);
    if (restarts_.empty()) return false;
    return std::any_of(rounds_.begin(), rounds_.end(), [&](const Round& round) {
      return round.dispenser == i && round.code == ExitCode::kSuccess &&
             round.start > restarts_.back().end;
    });
  }

  // One dispenser's upgrades, one after another until the time is up; a dispenser that has not
  // upgraded since the last restart yet gets a little longer to show that it does.
  void Upgrades(std::size_t i) {
    const unsigned short port = simulators_[i]->port();
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(i + 1));
    std::uniform_int_distribution<int> jitter(0, kPauseJitter.count());
    for (;;) {
      const auto now = Clock::now();
      if (now >= deadline_ + 2 * kRoundLimit) break;
      if (now >= deadline_ && (i == kMalformedDispenser || Recovered(i))) break;
      const cli::DispenserPlan plan = UpgradeWorkFolder::UpgradePlan(port, 50ms);
      const SessionOptions options = workFolder_.Options("session-" + std::to_string(i));

      Round round;
      round.dispenser = i;
      round.start = Clock::now();
      const cli::RunLimits limits{round.start + kRoundLimit, nullptr};
      const cli::DispenserOutcome outcome = cli::RunDispenser(plan, options, *console_, limits);
      round.end = Clock::now();
      round.code = outcome.code;
      const bool failed = round.code != ExitCode::kSuccess;
      {
        std::lock_guard lock(mutex_);
        // Successes all say the same, and failures a few things many times over: each text is
        // kept once, so that the records of a long run weigh nothing on the memory being watched.
        if (failed) round.text = &*failureTexts_.insert(outcome.text).first;
        rounds_.push_back(round);
      }
      // As an operator would, wait a moment before trying a dispenser again that just failed.
      // Between two upgrades, wait past the second in which the last reply was written: replies
      // are told from older ones by size and modification time, which the server gives to the
      // second, and the simulated dispenser writes the same replies each time. Sessions that
      // share two cores and wait alike fall into step with each other, more of them each minute,
      // until most transfer at the same moments; as many operators would, each waits a little
      // longer or shorter.
      std::this_thread::sleep_for((failed ? kPauseAfterFailure : kPauseBetweenUpgrades) +
                                  std::chrono::milliseconds(jitter(random)));
    }
  }

  // Restarts every simulated dispenser, a few at a time: one after another, 64 of them take
  // minutes on a busy machine. The machine is swamped while they start again, so the whole
  // restart counts as a restart of each: an upgrade of another dispenser meanwhile may fail too,
  // as long as it says why.
  void RestartAll() {
    constexpr std::size_t kAtOnce = 8;
    Window window{Clock::now(), {}};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> restarters;
    for (std::size_t r = 0; r < std::min(kAtOnce, sessions_); ++r) {
      restarters.emplace_back([this, &next] {
        for (std::size_t i; (i = next++) < sessions_;) simulators_[i]->restart();
      });
    }
    for (std::thread& restarter : restarters) restarter.join();
    window.end = Clock::now();
    std::lock_guard lock(mutex_);
    restarts_.push_back(window);
  }

  std::size_t sessions_;
  std::chrono::seconds duration_;
  UpgradeWorkFolder workFolder_;
  std::vector<std::unique_ptr<SimulatedDispenser>> simulators_;
  std::FILE* output_ = nullptr;
  std::unique_ptr<cli::ConsoleOutput> console_;
  Clock::time_point deadline_;

  mutable std::mutex mutex_;
  std::vector<Round> rounds_;
  std::set<std::string> failureTexts_;
  std::size_t recordRoom_ = 0;
  std::vector<Window> restarts_;

  std::size_t baselineDescriptors_ = 0;
  std::size_t peakDescriptors_ = 0;
  std::size_t finalDescriptors_ = 0;
  long warmUpPeakKiB_ = 0;
  long heapBeforeKiB_ = 0;
  long heapAfterKiB_ = 0;
  long warmUpHeapKiB_ = 0;
  long laterHeapKiB_ = 0;
  long laterPeakKiB_ = 0;
};

TEST(Soak, ManySessionsSurviveRestartsAndMalformedReplies) {
  Soak soak(EnvironmentNumber("ULVEK_SOAK_SESSIONS", 12),
            std::chrono::seconds(EnvironmentNumber("ULVEK_SOAK_SECONDS", 40)));
  ASSERT_NO_FATAL_FAILURE(soak.Prepare());
  soak.Run();
  soak.Check();
}

}  // namespace
}  // namespace ulvek::testing
