#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/language.h"
#include "station/dispenser_fields.h"

namespace ulvek::cli {

// One dispenser named on the command line or in a station file.
struct DispenserAddress {
  std::string ip;        // dotted IPv4 text
  std::string portText;  // empty when given without a port (the --port / conn.ini default applies)
  // What a station file says of this dispenser alone; the options apply where it says nothing.
  std::string name;
  std::optional<int> typeIndex;
  std::optional<std::string> activationTime;
  std::optional<bool> manualReset;
};

// What the command line asked for. Fields left empty take their defaults from conn.ini when the
// program starts (type, port, language), exactly as the dialog restores them.
struct UpgradeOptions {
  std::vector<DispenserAddress> dispensers;
  std::string operatorUser;
  bool passwordFromStdin = false;
  bool useDynamicPassword = false;
  std::optional<int> typeIndex;
  std::optional<std::string> portText;
  std::optional<Language> language;
  std::chrono::seconds timeout{600};
  std::string packageName;
  std::chrono::milliseconds pollPeriod{2000};
  std::optional<std::string> activationTime;  // "yyyy/MM/dd HH:mm:ss": delayed activation
  bool manualReset = false;
  bool resetOnly = false;
  bool json = false;
  std::optional<std::filesystem::path> deployPath;
  std::optional<std::filesystem::path> stationFile;  // the dispensers come from this file
  bool help = false;
  bool version = false;
};

struct ParsedUpgradeOptions {
  UpgradeOptions options;
  std::string error;  // empty when the command line is usable
  bool ok() const { return error.empty(); }
};

// Reads the arguments after the program name. Options take their value as the next argument or
// after "=" ("--type 2", "--type=2"); "--" ends the options.
ParsedUpgradeOptions ParseUpgradeOptions(const std::vector<std::string>& args);

// The --help text, naming the deployment file used when --deploy is not given.
std::string UpgradeHelpText(const std::filesystem::path& defaultDeployPath);

// Checks used by the parser, exposed for the tests; those of one dispenser's values are the
// station's (a station file checks them alike).
using station::IsActivationTime;
using station::IsDottedIpv4;
using station::IsPortNumber;
using station::PortRefused;
bool IsBarePackageName(const std::string& name);  // a name inside ./download/, no path

}  // namespace ulvek::cli
