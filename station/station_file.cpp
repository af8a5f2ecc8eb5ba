/*
 * Turns the INI text of a station file into a list of dispensers or one error text.
 * ReadStationFile loads the bytes and hands them to ParseStationText, which opens a dispenser at
 * every section line and gives the keys below it to ApplyKey; checks that need the finished list
 * follow the last line. Parsing stops at the first error and keeps the dispensers read until then,
 * so callers must check ok() before using them. KeyValueRefused puts a single value through the
 * same ApplyKey.
 */
#include "station/station_file.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "session/dispenser_type.h"
#include "station/dispenser_fields.h"

namespace ulvek::station {
namespace {

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  // Blank text ends here, because substr at npos would throw.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Applies one key of a section; an error text when the key or its value is refused.
std::string ApplyKey(StationDispenser& dispenser, const std::string& key,
                     const std::string& value) {
  if (key == "address") {
    if (!IsDottedIpv4(value)) return "address must be a dotted IPv4 address, not \"" + value + "\"";
    dispenser.ip = value;
  } else if (key == "port") {
    if (!IsPortNumber(value)) return PortRefused(value);
    dispenser.portText = std::to_string(std::stoul(value));  // "021" names port 21 too
  } else if (key == "type") {
    // The length is checked first because only one character is read: "12" would otherwise pass as
    // type 1, while "3" gives 3.
    if (value.size() != 1 || !IsDispenserTypeIndex(value[0] - '0')) {
      return "type must be a dispenser type from 0 to 4, not \"" + value + "\"";
    }
    dispenser.typeIndex = value[0] - '0';
  } else if (key == "activate_at") {
    if (!IsActivationTime(value)) {
      return R"(activate_at must be a local date and time as "yyyy/MM/dd HH:mm:ss", not ")" +
             value + "\"";
    }
    dispenser.activationTime = value;
  } else if (key == "reset") {
    if (value != "auto" && value != "manual") {
      return "reset must be auto or manual, not \"" + value + "\"";
    }
    // Storing false for "auto" keeps it apart from a section without the key, which leaves
    // manualReset unset.
    dispenser.manualReset = value == "manual";
  } else {
    return "unknown key \"" + key + "\" (address, port, type, activate_at, reset)";
  }
  return {};
}

std::string AtLine(int line, const std::string& what) {
  return "station file, line " + std::to_string(line) + ": " + what;
}

}  // namespace

StationFile ParseStationText(const std::string& text) {
  StationFile station;
  std::set<std::string> names;
  std::set<std::string> keys;  // of the current section
  std::istringstream in(text);
  int lineNumber = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Counted before blank and comment lines are skipped, so that messages give the line an editor
    // shows.
    ++lineNumber;
    if (lineNumber == 1 && raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);  // a UTF-8 mark
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // A lone "[" is refused here too, so the line has at least two characters below and size() -
      // 2 cannot wrap; "[]" gives an empty name.
      if (line.back() != ']') {
        station.error = AtLine(lineNumber, "a section name must end in ']'");
        return station;
      }
      const std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      if (name.empty()) {
        station.error = AtLine(lineNumber, "a dispenser needs a name");
        return station;
      }
      if (!names.insert(name).second) {
        station.error = AtLine(lineNumber, "dispenser \"" + name + "\" is named twice");
        return station;
      }
      StationDispenser dispenser;
      dispenser.name = name;
      dispenser.line = lineNumber;
      station.dispensers.push_back(std::move(dispenser));
      keys.clear();
      continue;
    }
    // Only the first "=" splits the line; a later one stays in the value.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      station.error = AtLine(lineNumber, "expected \"key = value\" or a [section]");
      return station;
    }
    // ApplyKey below writes to the last dispenser, and back() needs one.
    if (station.dispensers.empty()) {
      station.error = AtLine(lineNumber, "a key before the first [dispenser] section");
      return station;
    }
    const std::string key = Trim(std::string_view(line).substr(0, equals));
    const std::string value = Trim(std::string_view(line).substr(equals + 1));
    if (!keys.insert(key).second) {
      station.error = AtLine(lineNumber, "key \"" + key + "\" is given twice");
      return station;
    }
    if (const std::string error = ApplyKey(station.dispensers.back(), key, value); !error.empty()) {
      station.error = AtLine(lineNumber, error);
      return station;
    }
  }
  if (station.dispensers.empty()) {
    station.error = "the station file names no dispenser";
    return station;
  }
  std::set<std::string> endpoints;
  // Runs after the last line because address and port may come in either order, and a section
  // without a port keeps "21": it clashes with one at the same address that says "port = 021".
  for (const StationDispenser& dispenser : station.dispensers) {
    if (dispenser.ip.empty()) {
      station.error = AtLine(dispenser.line, "dispenser \"" + dispenser.name + "\" has no address");
      return station;
    }
    // Two sessions on one dispenser would take each other's replies.
    if (!endpoints.insert(dispenser.ip + ":" + dispenser.portText).second) {
      station.error = AtLine(dispenser.line, "dispenser \"" + dispenser.name +
                                                 "\" has the address " + dispenser.ip + ":" +
                                                 dispenser.portText + " of a dispenser above");
      return station;
    }
  }
  return station;
}

std::string KeyValueRefused(const std::string& key, const std::string& value) {
  StationDispenser scratch;
  return ApplyKey(scratch, key, value);
}

StationFile ReadStationFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    StationFile station;
    station.error = "cannot read the station file " + path.string();
    return station;
  }
  std::ostringstream text;
  // An empty file adds nothing to the text, so the parser reports that it names no dispenser.
  text << in.rdbuf();
  return ParseStationText(text.str());
}

}  // namespace ulvek::station
