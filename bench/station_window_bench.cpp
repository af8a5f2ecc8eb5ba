// A whole station in the station window: 32 simulated dispensers upgraded with a 20 MiB package by
// one press of its upgrade button, against the same station upgraded by ulvek-upgrade --station.
// The user-interface thread's longest stall while the run goes (a timer ticking every 2 ms notes
// the gaps between its ticks), the run's wall time beside the command line's, and the memory the
// run adds to the window's process beside the command line's budget.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "history/history_store.h"
#include "settings/language.h"
#include "station_ui/station_table_model.h"
#include "station_ui/station_window.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"
#include "ui/dialog_common.h"

namespace ulvek::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kDispensers = 32;
constexpr int kTickMilliseconds = 2;

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double StatusMiB(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) / 1024.0;
  }
  Fail("no " + name + " in /proc/self/status");
}

// From now on VmHWM counts from the present resident size.
void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  if (!clear) Fail("cannot reset the peak resident size (/proc/self/clear_refs)");
}

// The UI thread's own processor time so far, in milliseconds.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// How long the UI thread has waited for a core so far (runnable, not running), in milliseconds.
double ThreadQueuedMilliseconds() {
  std::ifstream schedstat("/proc/thread-self/schedstat");
  double running = 0;
  double queued = 0;
  schedstat >> running >> queued;
  return queued / 1e6;
}

// The longest gap between the ticks of a fast timer on the UI thread, while `measuring`, with the
// processor time the UI thread spent in it, how long it waited for a core meanwhile (the machine's
// load, not the window's work) and when it began.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      const double busy = ThreadMilliseconds();
      const double queued = ThreadQueuedMilliseconds();
      if (measuring_ && ticked_ && Milliseconds(now - last_) > longest_) {
        longest_ = Milliseconds(now - last_);
        longestBusy_ = busy - lastBusy_;
        longestQueued_ = queued - lastQueued_;
        longestAt_ = Milliseconds(last_ - since_);
      }
      last_ = now;
      lastBusy_ = busy;
      lastQueued_ = queued;
      ticked_ = true;
    });
    timer_.start(kTickMilliseconds);
  }
  void SetMeasuring(bool measuring) {
    measuring_ = measuring;
    since_ = Clock::now();
  }
  double longest() const { return longest_; }
  double longestBusy() const { return longestBusy_; }
  double longestQueued() const { return longestQueued_; }
  double longestAt() const { return longestAt_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  Clock::time_point since_;
  double lastBusy_ = 0;
  double lastQueued_ = 0;
  bool ticked_ = false;
  bool measuring_ = false;
  double longest_ = 0;
  double longestBusy_ = 0;
  double longestQueued_ = 0;
  double longestAt_ = 0;
};

int Run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  g_language = kEnglish;

  testing::ScratchFolder scratch;
  const fs::path work = scratch / "work";
  PrepareWorkFolder(work, kBigPackageName, kBigPackageSize);
  std::vector<std::unique_ptr<testing::SimulatedDispenser>> dispensers;
  for (std::size_t i = 0; i < kDispensers; ++i) {
    testing::SimulatorOptions options;
    options.type = 2;
    dispensers.push_back(std::make_unique<testing::SimulatedDispenser>(options));
  }
  const fs::path station = work / "station.ini";
  {
    std::ofstream out(station);
    for (std::size_t i = 0; i < kDispensers; ++i) {
      out << "[Pump " << i + 1 << "]\naddress = 127.0.0.1\nport = " << dispensers[i]->port()
          << "\ntype = 2\n\n";
    }
  }

  // The command line first, from start to exit, as station_bench runs it; then alone, for the
  // memory budget of one dispenser.
  auto runCommandLine = [&](const fs::path& stationFile) {
    const std::vector<std::string> args = StationUpgradeArgs(stationFile);
    testing::ChildResult run = testing::RunChild(args, work, DemoOperatorPassword() + "\n", 600s);
    if (run.exitStatus != 0) Fail("ulvek-upgrade failed:\n" + run.out + run.err);
    return run;
  };
  const testing::ChildResult commandLine = runCommandLine(station);
  const fs::path single = work / "single.ini";
  std::ofstream(single) << "[Pump 1]\naddress = 127.0.0.1\nport = " << dispensers[0]->port()
                        << "\ntype = 2\n";
  const testing::ChildResult one = runCommandLine(single);
  const double commandLineSeconds = static_cast<double>(commandLine.ran.count()) / 1000.0;
  const double oneMiB = static_cast<double>(one.peakResidentKilobytes) / 1024.0;

  SessionOptions common;
  common.language = kEnglish;
  common.deploy = DemoDeploySettings();
  common.downloadFolder = work / "download";
  common.unpackerFolder = work;
  StationWindow window(common, work / history::kHistoryFileName);
  window.resize(window.DesignSize());
  window.show();
  const QString opened = window.OpenStationFile(station);
  if (!opened.isEmpty()) Fail("the station file was refused: " + opened.toStdString());
  auto* packages = window.findChild<QComboBox*>("packageCombo");
  auto* upgradeAll = window.findChild<QPushButton*>("upgradeAllButton");
  if (packages == nullptr || upgradeAll == nullptr) Fail("the window has no package or button");
  packages->setCurrentIndex(packages->findText(kBigPackageName));
  if (packages->currentText() != kBigPackageName) Fail("the package is not in the window's list");

  StallMeter meter;
  // Let the window settle before the measurement starts.
  QTimer::singleShot(200, &app, [&] { app.quit(); });
  app.exec();

  ResetPeakMemory();
  const double before = StatusMiB("VmRSS");
  const auto started = Clock::now();
  meter.SetMeasuring(true);
  upgradeAll->click();
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!window.Running()) app.quit();
  });
  watch.start(10);
  app.exec();
  meter.SetMeasuring(false);
  const double seconds = Milliseconds(Clock::now() - started) / 1000.0;
  const double addedMiB = StatusMiB("VmHWM") - before;

  int failed = 0;
  for (int row = 0; row < static_cast<int>(kDispensers); ++row) {
    if (window.Model().State(row).phase != RowPhase::kSucceeded) ++failed;
  }
  if (failed > 0) Fail(std::to_string(failed) + " dispensers did not succeed in the window");

  const double budget = oneMiB + static_cast<double>(kDispensers);
  std::printf(
      "station window, %zu dispensers, 20 MiB package: longest UI stall %.1f ms (%.1f ms of it "
      "the UI thread's own work, %.1f ms waiting for a core, %.2f s into the run); %.2f s = %.2f x "
      "ulvek-upgrade --station (%.2f s); the run added %.1f MiB (ulvek-upgrade: one dispenser "
      "%.1f MiB, 32 %.1f MiB)\n",
      kDispensers, meter.longest(), meter.longestBusy(), meter.longestQueued(),
      meter.longestAt() / 1000.0, seconds, seconds / commandLineSeconds, commandLineSeconds,
      addedMiB, oneMiB, static_cast<double>(commandLine.peakResidentKilobytes) / 1024.0);
  std::printf(
      "  target: stall at most 50 ms: %s; at most 1.1 x the command line's time: %s; added at "
      "most the command line's one + 1 MiB per dispenser (%.1f MiB): %s\n",
      Meets(meter.longest() <= 50), Meets(seconds <= 1.1 * commandLineSeconds), budget,
      Meets(addedMiB <= budget));
  return 0;
}

}  // namespace
}  // namespace ulvek::bench

int main(int argc, char** argv) { return ulvek::bench::Run(argc, argv); }
