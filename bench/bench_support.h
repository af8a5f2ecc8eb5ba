#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/deploy_settings.h"

namespace ulvek::bench {

// A 20 MiB version: the largest package the tool accepts.
inline constexpr std::uint64_t kBigPackageSize = 20971519;
inline constexpr const char* kBigPackageName = "bench-fw-20m.zip";

std::filesystem::path SourceDir();
std::filesystem::path DemoDeployFile();  // the example deployment file with the demo values
DeploySettings DemoDeploySettings();     // exits the program when it cannot be read
std::string DemoOperatorPassword();

// Makes a technician's working folder: download/<package> of `packageSize` bytes (made by the
// demo package maker), rar.sh and 7z/ beside it. Exits the program on failure.
void PrepareWorkFolder(const std::filesystem::path& work, const std::string& packageName,
                       std::uint64_t packageSize);

// ulvek-upgrade's command line for the big package sent to every dispenser of `stationFile`, as
// the demo operator (the password on standard input).
std::vector<std::string> StationUpgradeArgs(const std::filesystem::path& stationFile);

double Milliseconds(std::chrono::steady_clock::duration duration);
double Median(std::vector<double> values);
double Maximum(const std::vector<double>& values);

// "yes"/"no" for a target line.
const char* Meets(bool met);

// Stops the program with a message: a benchmark that cannot run has no figure to print.
[[noreturn]] void Fail(const std::string& message);

}  // namespace ulvek::bench
