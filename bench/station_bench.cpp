// A whole station at once: ulvek-upgrade upgrading 1, 8 and 32 simulated dispensers with a
// 20 MiB package in one run each, from a station file, with the program's default reply monitor.
// Wall time and peak memory of ulvek-upgrade, as ratios to the single dispenser.
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"

namespace ulvek::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Figure {
  std::size_t dispensers = 0;
  double seconds = 0;
  double peakMiB = 0;
};

// Upgrades the first `count` dispensers in one child process; `count` must not exceed the size of
// `dispensers`. The time covers the child's start and exit but not the writing of the station
// file.
Figure UpgradeStation(const fs::path& work,
                      const std::vector<std::unique_ptr<testing::SimulatedDispenser>>& dispensers,
                      std::size_t count) {
  const fs::path station = work / ("station-" + std::to_string(count) + ".ini");
  {
    // The inner block closes the stream, so the whole file is written out before the child reads
    // it.
    std::ofstream out(station);
    for (std::size_t i = 0; i < count; ++i) {
      out << "[Pump " << i + 1 << "]\naddress = 127.0.0.1\nport = " << dispensers[i]->port()
          << "\ntype = 2\n\n";
    }
  }
  const std::vector<std::string> argv = StationUpgradeArgs(station);
  const auto started = std::chrono::steady_clock::now();
  const testing::ChildResult run =
      testing::RunChild(argv, work, DemoOperatorPassword() + "\n", 600s);
  const auto ended = std::chrono::steady_clock::now();
  if (run.exitStatus != 0) Fail("ulvek-upgrade failed:\n" + run.out + run.err);
  // Milliseconds become seconds and KiB become MiB, the units the report prints.
  return {count, Milliseconds(ended - started) / 1000.0,
          static_cast<double>(run.peakResidentKilobytes) / 1024.0};
}

int Run() {
  testing::ScratchFolder scratch;
  const fs::path work = scratch / "work";
  PrepareWorkFolder(work, kBigPackageName, kBigPackageSize);

  // Keep this ascending and starting with 1: the first entry is the baseline for the ratios, and
  // the last sets how many simulators are started and which figure is held to the target.
  const std::vector<std::size_t> counts = {1, 8, 32};
  std::vector<std::unique_ptr<testing::SimulatedDispenser>> dispensers;
  // All simulators start before the first timed run and stay up through every run, so their
  // start-up is in no figure.
  for (std::size_t i = 0; i < counts.back(); ++i) {
    testing::SimulatorOptions options;
    options.type = 2;
    dispensers.push_back(std::make_unique<testing::SimulatedDispenser>(options));
  }

  std::vector<Figure> figures;
  figures.reserve(counts.size());
  for (const std::size_t count : counts) figures.push_back(UpgradeStation(work, dispensers, count));

  const Figure& one = figures.front();
  for (const Figure& figure : figures) {
    // The memory growth is shared among the dispensers beyond the first: 40 MiB for one and 47 MiB
    // for eight give 7 / 7 = 1.00. A single dispenser prints 0.0, which avoids dividing by zero.
    std::printf(
        "ulvek-upgrade --station, %2zu dispensers, 20 MiB package: %6.2f s = %.2f x one   peak "
        "%6.1f MiB = one + %.2f MiB per further dispenser\n",
        figure.dispensers, figure.seconds, figure.seconds / one.seconds, figure.peakMiB,
        figure.dispensers > 1
            ? (figure.peakMiB - one.peakMiB) / static_cast<double>(figure.dispensers - 1)
            : 0.0);
  }
  // With 2 s and 40 MiB for one dispenser, 32 may take 2.3 s and 72 MiB. A missed target only
  // prints NO; the exit code stays 0.
  const Figure& all = figures.back();
  std::printf(
      "  target for 32: at most 1.15 x the wall time of one: %s; peak at most one + 1 MiB "
      "per dispenser: %s\n",
      Meets(all.seconds <= 1.15 * one.seconds),
      Meets(all.peakMiB <= one.peakMiB + static_cast<double>(all.dispensers)));
  return 0;
}

}  // namespace
}  // namespace ulvek::bench

int main() { return ulvek::bench::Run(); }
