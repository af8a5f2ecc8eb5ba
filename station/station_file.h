#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulvek::station {

// One dispenser of a station file: a section named as the station names the dispenser.
struct StationDispenser {
  std::string name;
  std::string ip;
  std::string portText = "21";
  std::optional<int> typeIndex;               // else --type / conn.ini
  std::optional<std::string> activationTime;  // "yyyy/MM/dd HH:mm:ss"; else --activate-at
  std::optional<bool> manualReset;            // reset = manual / auto; else --manual-reset
  int line = 0;                               // where its section starts
};

struct StationFile {
  std::vector<StationDispenser> dispensers;  // in file order
  std::string error;                         // empty when the whole file is usable
  bool ok() const { return error.empty(); }
};

// Reads a station file (INI):
//
//   [Pump 1]
//   address = 192.168.1.21
//   port = 21                         ; optional, 21 when left out
//   type = 2                          ; 0-4, optional
//   activate_at = 2026/12/24 23:00:00 ; optional: a delayed activation
//   reset = manual                    ; auto or manual, optional
//
// The whole file is checked before anything is sent: an unknown or repeated key, a dispenser
// named twice (by section or by address and port), a bad value, or a file without dispensers is
// refused with the line it is on.
StationFile ReadStationFile(const std::filesystem::path& path);
// Why a dispenser's section cannot take `key = value`, in the words of the file's messages (without
// the line); empty when it can.
std::string KeyValueRefused(const std::string& key, const std::string& value);
StationFile ParseStationText(const std::string& text);

}  // namespace ulvek::station
