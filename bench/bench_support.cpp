/*
 * Supplies the benchmarks with demo inputs, a filled work folder, statistics over timings and a
 * common way to stop. The inputs come from the test support code. A setup error goes to Fail,
 * which ends the process, so callers carry no error paths of their own.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/demo_package.h"
#include "tests/support/example_deploy.h"

namespace ulvek::bench {

namespace fs = std::filesystem;

fs::path SourceDir() { return ULVEK_SOURCE_DIR; }

fs::path DemoDeployFile() { return testing::ExampleDeployPath(); }

DeploySettings DemoDeploySettings() {
  DeployLoadResult loaded = LoadDeploySettings(DemoDeployFile());
  // Fail does not return, so the dereference below is reached only with settings present.
  if (!loaded.settings) Fail(loaded.error);
  return *loaded.settings;
}

std::string DemoOperatorPassword() { return testing::ExampleOperatorPassword(); }

// The password stays out of the arguments; callers write it, plus a newline, to the child's
// standard input.
std::vector<std::string> StationUpgradeArgs(const std::filesystem::path& stationFile) {
  return {std::string(ULVEK_BINARY_DIR) + "/ulvek-upgrade",
          "--user",
          DemoDeploySettings().operatorUser,
          "--password-stdin",
          "--deploy",
          DemoDeployFile().string(),
          "--package",
          kBigPackageName,
          "--station",
          stationFile.string()};
}

void PrepareWorkFolder(const fs::path& work, const std::string& packageName,
                       std::uint64_t packageSize) {
  try {
    testing::CopySampleUnpacker(work);
    testing::MakeDemoPackage(work / "download", packageName,
                             {"--package-size", std::to_string(packageSize)});
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Sorts its own copy, so the caller's samples keep their round order. An even count averages the
// middle pair: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

const char* Meets(bool met) { return met ? "yes" : "NO"; }

void Fail(const std::string& message) {
  std::fprintf(stderr, "benchmark failed: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace ulvek::bench
