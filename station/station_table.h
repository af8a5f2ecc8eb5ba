#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/station_file.h"
#include "station/station_run.h"

namespace ulvek::station {

// The columns of a station table, one per value a station file gives a dispenser.
enum class StationColumn { kName, kAddress, kPort, kType, kActivation, kReset };
inline constexpr std::size_t kStationColumnCount = 6;

// One dispenser as the table holds it: every cell as text, in the station file's spelling. An
// empty type, activation or reset cell is a key the file leaves out.
struct StationRow {
  std::string name;
  std::string address;
  std::string port = "21";
  std::string type;        // "0" to "4"; empty: conn.ini's type
  std::string activateAt;  // "yyyy/MM/dd HH:mm:ss"; empty: the activation goes at once
  std::string reset;       // "auto" or "manual"; empty: automatic

  std::string& Cell(StationColumn column);
  const std::string& Cell(StationColumn column) const;
  bool operator==(const StationRow&) const = default;
};

// The dispensers of a station as a table that is edited cell by cell, read from and written to a
// station file. Every cell is checked with the station file's rules and in its words.
class StationTable {
 public:
  const std::vector<StationRow>& rows() const { return rows_; }
  std::size_t size() const { return rows_.size(); }

  // Why `text` cannot stand in cell (`row`, `column`), in the station file's words; empty when
  // it can. The name and the address with the port are checked against the other rows too.
  std::string CellRefused(std::size_t row, StationColumn column, const std::string& text) const;
  // Puts `text` in the cell (a port as the file reads it: "021" is 21) and returns why it cannot
  // stand there, empty when it can. A refused cell keeps the table from being run or saved.
  std::string SetCell(std::size_t row, StationColumn column, const std::string& text);

  // Adds a row with a name no other row has and no address yet; returns its index.
  std::size_t AddRow();
  void RemoveRow(std::size_t row);

  // The first reason the table cannot be run or saved ("dispenser "Pump 2" has no address"),
  // naming the row; empty when every row is complete. An empty table is refused too.
  std::string Refused() const;

  // Reads a station file: the whole table is replaced, or, when the file is refused, left as it
  // was and the command line's message returned ("station file, line 4: ...").
  std::string Load(const std::filesystem::path& path);
  std::string LoadText(const std::string& text);
  // The table as a station file reads it back, one section per row in the table's order.
  std::string SaveText() const;
  // Writes SaveText() to `path`, replacing the file as a whole; an error text when it cannot or
  // when the table is refused.
  std::string Save(const std::filesystem::path& path) const;

  // Row `row` as the station file gives it to a run.
  StationDispenser Dispenser(std::size_t row) const;

 private:
  std::string Take(const StationFile& file);

  std::vector<StationRow> rows_;
};

// What every dispenser of a run from the table gets unless its row says otherwise.
struct RunDefaults {
  int typeIndex = 0;          // conn.ini's dispenser type
  std::string packageName;    // in the download folder
  std::string activationNow;  // the local time now, "yyyy/MM/dd HH:mm:ss"
  std::chrono::milliseconds pollPeriod{2000};
  history::HistoryStore* history = nullptr;
  std::string frontEnd;
  std::string station;  // the station file's name, when the table was read from one
  bool resetOnly = false;
};

// The plan of one dispenser of a station, made as the command line makes it for the same
// station file.
DispenserPlan PlanOf(const StationDispenser& dispenser, const RunDefaults& defaults);

}  // namespace ulvek::station
