// Peak memory of ulvek-upgrade while it sends a 20 MiB version, against a run that sends none.
#include <cstdio>

#include "bench/bench_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"

namespace ulvek::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built program as a child with the options both measurements share, so the two runs
// differ only in `extra`. A non-zero exit status goes to Fail together with both output streams,
// because the peak of a failed run says nothing about an upgrade.
testing::ChildResult RunUpgrade(const fs::path& work, const testing::SimulatedDispenser& dispenser,
                                std::vector<std::string> extra) {
  std::vector<std::string> argv = {std::string(ULVEK_BINARY_DIR) + "/ulvek-upgrade",
                                   "--user",
                                   DemoDeploySettings().operatorUser,
                                   "--password-stdin",
                                   "--deploy",
                                   DemoDeployFile().string(),
                                   "--type",
                                   "2",
                                   "--poll-period",
                                   "200",
                                   "127.0.0.1:" + std::to_string(dispenser.port())};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The password line goes in through standard input, as --password-stdin asks.
  testing::ChildResult run = testing::RunChild(argv, work, DemoOperatorPassword() + "\n", 180s);
  if (run.exitStatus != 0) Fail("ulvek-upgrade failed:\n" + run.out + run.err);
  return run;
}

int Run() {
  testing::ScratchFolder scratch;
  const fs::path work = scratch / "work";
  PrepareWorkFolder(work, kBigPackageName, kBigPackageSize);
  testing::SimulatorOptions simulatorOptions;
  // Must agree with the "--type 2" that RunUpgrade passes.
  simulatorOptions.type = 2;
  testing::SimulatedDispenser dispenser(simulatorOptions);

  const testing::ChildResult upgrade =
      RunUpgrade(work, dispenser, {"--package", kBigPackageName, "--manual-reset"});
  // The baseline run uses the same dispenser and work folder but sends no version, so its peak is
  // what the program needs without a package.
  const testing::ChildResult resetOnly = RunUpgrade(work, dispenser, {"--reset-only"});

  const double packageMiB = static_cast<double>(kBigPackageSize) / (1024.0 * 1024.0);
  // The child's peak is in kilobytes and the package size in bytes, hence the different divisors.
  // A peak of 40960 kB gives 40.0 MiB, which is 2.00 x a 20 MiB package. The baseline is shown
  // beside it, not subtracted.
  const double peakMiB = static_cast<double>(upgrade.peakResidentKilobytes) / 1024.0;
  const double baselineMiB = static_cast<double>(resetOnly.peakResidentKilobytes) / 1024.0;
  std::printf(
      "ulvek-upgrade peak memory sending a %.1f MiB version: %.1f MiB = %.2f x the "
      "package   (without a version: %.1f MiB)   (target < 3x: %s)\n",
      packageMiB, peakMiB, peakMiB / packageMiB, baselineMiB, Meets(peakMiB < 3 * packageMiB));
  return 0;
}

}  // namespace
}  // namespace ulvek::bench

int main() { return ulvek::bench::Run(); }
