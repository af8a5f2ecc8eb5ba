// Unscrambling a 20 MiB package in place against a plain memcpy of the same size.
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "firmware/version_package.h"

namespace ulvek::bench {
namespace {

using Clock = std::chrono::steady_clock;
// Each measurement is repeated this many times and judged by its median, so a few rounds disturbed
// by other load hardly move the result.
constexpr int kRounds = 40;

int Run() {
  const std::size_t size = kBigPackageSize;
  std::vector<std::uint8_t> package(size);
  // The seed is fixed and the standard defines this generator's sequence, so repeated runs work on
  // the same bytes.
  std::mt19937 random(7);
  for (auto& byte : package) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> copy(size, 0);  // touched now, so no page faults are timed later
  const std::uint8_t key = PackageKey(size, DemoDeploySettings().packageFactor);

  std::vector<double> scrambleTimes, copyTimes;
  unsigned checksum = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    // The package is not restored between rounds: each call works in place on what the round
    // before left, and only the call itself lies between the two clock readings.
    ScramblePackage(package, key);
    scrambleTimes.push_back(Milliseconds(Clock::now() - start));
    // One byte of the result goes into a sum that is printed at the end, so the optimizer cannot
    // drop the timed work as unused.
    checksum += package[round * 997 % size];

    start = Clock::now();
    std::memcpy(copy.data(), package.data(), size);
    copyTimes.push_back(Milliseconds(Clock::now() - start));
    checksum += copy[round * 991 % size];
  }
  const double scramble = Median(scrambleTimes);
  const double memcopy = Median(copyTimes);
  const double ratio = scramble / memcopy;
  std::printf(
      "unscramble 20 MiB: ScramblePackage %.2f ms   memcpy %.2f ms   ratio %.2f   "
      "(target <= 2.0: %s)   [median of %d, checksum %u]\n",
      scramble, memcopy, ratio, Meets(ratio <= 2.0), kRounds, checksum & 0xFF);
  return 0;
}

}  // namespace
}  // namespace ulvek::bench

int main() { return ulvek::bench::Run(); }
