/*
 * Keeps the dispensers of a station file as rows of editable text cells, and makes run plans from
 * dispensers. Load and LoadText fill the rows from the file parser through Take, SetCell changes
 * one cell, and Save writes the rows back only when Refused finds nothing wrong. CellRefused holds
 * the rules for both: single values go to the parser's own KeyValueRefused, while clashes of names
 * and endpoints between rows are looked for here. Dispenser turns a row into the parser's struct,
 * and PlanOf joins such a struct with the run's defaults.
 */
#include "station/station_table.h"

#include <fstream>
#include <system_error>

#include "platform/utf8_path.h"
#include "session/dispenser_type.h"
#include "station/dispenser_fields.h"

namespace ulvek::station {
namespace {

// The station file's key of each column.
constexpr std::array<std::string_view, kStationColumnCount> kKeys{"",     "address",     "port",
                                                                  "type", "activate_at", "reset"};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A name the file's "[name]" line gives back as it was typed.
bool IsSectionName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '\n' || c == '\r') return false;
  }
  // These are the characters the file parser trims: a name typed as "Pump 1 " would come back as
  // "Pump 1".
  constexpr std::string_view kTrimmed = " \t\r";
  return kTrimmed.find(name.front()) == std::string_view::npos &&
         kTrimmed.find(name.back()) == std::string_view::npos;
}

// The port as the file reads it back ("021" names port 21).
std::string CanonicalPort(const std::string& port) {
  return IsPortNumber(port) ? std::to_string(std::stoul(port)) : port;
}

std::string EndpointText(const StationRow& row) {
  return row.address + ":" + CanonicalPort(row.port);
}

}  // namespace

std::string& StationRow::Cell(StationColumn column) {
  switch (column) {
    case StationColumn::kName:
      return name;
    case StationColumn::kAddress:
      return address;
    case StationColumn::kPort:
      return port;
    case StationColumn::kType:
      return type;
    case StationColumn::kActivation:
      return activateAt;
    case StationColumn::kReset:
      return reset;
  }
  return name;
}

const std::string& StationRow::Cell(StationColumn column) const {
  return const_cast<StationRow*>(this)->Cell(column);
}

// Judges the text as if it stood in that cell, without storing it; an empty result means accepted.
// The row may be one past the end, as in AddRow, and is then compared with all rows.
std::string StationTable::CellRefused(std::size_t row, StationColumn column,
                                      const std::string& text) const {
  if (column == StationColumn::kName) {
    if (text.empty()) return "a dispenser needs a name";
    if (!IsSectionName(text)) {
      return "a dispenser's name is one line without spaces at its ends, not " + Quoted(text);
    }
    for (std::size_t other = 0; other < rows_.size(); ++other) {
      // The row's own stored name is left out, or Refused would find every name used twice.
      if (other != row && rows_[other].name == text) {
        return "dispenser " + Quoted(text) + " is named twice";
      }
    }
    return {};
  }
  // Left out of the file: conn.ini's type, an activation at once, an automatic reset.
  const bool optional = column == StationColumn::kType || column == StationColumn::kActivation ||
                        column == StationColumn::kReset;
  if (optional && text.empty()) return {};
  if (column == StationColumn::kAddress && text.empty()) {
    const std::string name = row < rows_.size() ? rows_[row].name : std::string();
    return "dispenser " + Quoted(name) + " has no address";
  }
  if (std::string refused = KeyValueRefused(std::string(kKeys[static_cast<int>(column)]), text);
      !refused.empty()) {
    return refused;
  }
  if (column == StationColumn::kAddress || column == StationColumn::kPort) {
    // Two sessions on one dispenser would take each other's replies.
    StationRow changed = row < rows_.size() ? rows_[row] : StationRow{};
    // The new text is joined with the row's other half on a copy, so a port typed as "021" is
    // compared as the row's stored address followed by ":21".
    changed.Cell(column) = text;
    // Without an address there is no endpoint to compare, so a port may be filled in first.
    if (changed.address.empty()) return {};
    const std::string endpoint = EndpointText(changed);
    for (std::size_t other = 0; other < rows_.size(); ++other) {
      if (other != row && !rows_[other].address.empty() && EndpointText(rows_[other]) == endpoint) {
        return "dispenser " + Quoted(changed.name) + " has the address " + endpoint + " of " +
               (other < row ? "a dispenser above" : "a dispenser below");
      }
    }
  }
  return {};
}

std::string StationTable::SetCell(std::size_t row, StationColumn column, const std::string& text) {
  if (row >= rows_.size()) return "no such row";
  std::string refused = CellRefused(row, column, text);
  // Stored even when refused, so the cell keeps what was typed; Refused finds it again before a
  // save.
  rows_[row].Cell(column) = column == StationColumn::kPort ? CanonicalPort(text) : text;
  return refused;
}

std::size_t StationTable::AddRow() {
  StationRow row;
  // Starts at the row count plus one and goes up past taken names: beside "Dispenser 1" and
  // "Dispenser 3" it tries 3, then settles on 4.
  for (std::size_t number = rows_.size() + 1;; ++number) {
    row.name = "Dispenser " + std::to_string(number);
    if (CellRefused(rows_.size(), StationColumn::kName, row.name).empty()) break;
  }
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

void StationTable::RemoveRow(std::size_t row) {
  if (row < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

std::string StationTable::Refused() const {
  if (rows_.empty()) return "the station file names no dispenser";
  // The first refusal in row order wins, so two rows with one endpoint are reported at the upper
  // one, as a clash with "a dispenser below".
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    for (std::size_t column = 0; column < kStationColumnCount; ++column) {
      const auto which = static_cast<StationColumn>(column);
      if (std::string refused = CellRefused(row, which, rows_[row].Cell(which)); !refused.empty()) {
        return refused;
      }
    }
  }
  return {};
}

std::string StationTable::Load(const std::filesystem::path& path) {
  return Take(ReadStationFile(path));
}

std::string StationTable::LoadText(const std::string& text) { return Take(ParseStationText(text)); }

// Rows are built aside and moved in at the end, so a refused file leaves the table as it was. A
// setting the file leaves out becomes an empty cell.
std::string StationTable::Take(const StationFile& file) {
  if (!file.ok()) return file.error;
  std::vector<StationRow> rows;
  for (const StationDispenser& dispenser : file.dispensers) {
    StationRow row;
    row.name = dispenser.name;
    row.address = dispenser.ip;
    row.port = dispenser.portText;
    if (dispenser.typeIndex) row.type = std::to_string(*dispenser.typeIndex);
    row.activateAt = dispenser.activationTime.value_or("");
    if (dispenser.manualReset) row.reset = *dispenser.manualReset ? "manual" : "auto";
    rows.push_back(std::move(row));
  }
  rows_ = std::move(rows);
  return {};
}

std::string StationTable::SaveText() const {
  std::string text;
  for (const StationRow& row : rows_) {
    if (!text.empty()) text += "\n";
    text += "[" + row.name + "]\n";
    text += "address = " + row.address + "\n";
    text += "port = " + row.port + "\n";
    // Optional keys are written only when set, because ApplyKey refuses an empty type or reset.
    if (!row.type.empty()) text += "type = " + row.type + "\n";
    if (!row.activateAt.empty()) text += "activate_at = " + row.activateAt + "\n";
    if (!row.reset.empty()) text += "reset = " + row.reset + "\n";
  }
  return text;
}

std::string StationTable::Save(const std::filesystem::path& path) const {
  // Never a file the command line would refuse.
  if (std::string refused = Refused(); !refused.empty()) return refused;
  // Written beside the file and then put in its place, so that a failed write leaves the old
  // file whole.
  std::filesystem::path written = path;
  written += ".saving";
  {
    // The inner block closes the stream before the file is renamed.
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << SaveText();
    // Pushes buffered text out now, so a full disk shows in the check below, which also catches a
    // failed open.
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(written, ignored);
      return "cannot write the station file " + platform::Utf8Name(path);
    }
  }
  std::error_code error;
  std::filesystem::rename(written, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    return "cannot write the station file " + platform::Utf8Name(path);
  }
  return {};
}

StationDispenser StationTable::Dispenser(std::size_t row) const {
  // Throws for a row past the end. The row should have passed Refused: the type is read from its
  // first character, and a reset other than "manual" counts as automatic.
  const StationRow& from = rows_.at(row);
  StationDispenser dispenser;
  dispenser.name = from.name;
  dispenser.ip = from.address;
  dispenser.portText = CanonicalPort(from.port);
  if (!from.type.empty()) dispenser.typeIndex = from.type[0] - '0';
  if (!from.activateAt.empty()) dispenser.activationTime = from.activateAt;
  if (!from.reset.empty()) dispenser.manualReset = from.reset == "manual";
  dispenser.line = static_cast<int>(row) + 1;
  return dispenser;
}

// As the command line makes a plan from a station file: its defaults first, then what the
// dispenser's section says.
DispenserPlan PlanOf(const StationDispenser& dispenser, const RunDefaults& defaults) {
  DispenserPlan plan;
  plan.connect.type = FindDispenserType(dispenser.typeIndex.value_or(defaults.typeIndex));
  plan.activation = Activation{false, defaults.activationNow};
  plan.resetMode = defaults.resetOnly ? ResetMode::kManual : ResetMode::kAutomatic;
  // A reset-only run keeps the manual reset set above and ignores the section's activation time
  // and reset.
  if (!defaults.resetOnly) {
    if (dispenser.activationTime) plan.activation = Activation{true, *dispenser.activationTime};
    if (dispenser.manualReset) {
      plan.resetMode = *dispenser.manualReset ? ResetMode::kManual : ResetMode::kAutomatic;
    }
  }
  plan.portText = dispenser.portText;
  plan.connect.endpoint = EndpointOf(dispenser.ip, plan.portText);
  const Endpoint& endpoint = plan.connect.endpoint;
  // The port text fills in when the endpoint holds no port number; with a name put in front, a
  // label reads like "Pump 1 host:21".
  plan.label =
      endpoint.host + ":" + (endpoint.port ? std::to_string(*endpoint.port) : plan.portText);
  if (!dispenser.name.empty()) plan.label = dispenser.name + " " + plan.label;
  plan.resetOnly = defaults.resetOnly;
  plan.packageName = defaults.packageName;
  plan.pollPeriod = defaults.pollPeriod;
  // Only the pointer is passed on, so the history store must outlive the use of the plan.
  plan.history = defaults.history;
  plan.frontEnd = defaults.frontEnd;
  plan.station = defaults.station;
  plan.dispenserName = dispenser.name;
  return plan;
}

}  // namespace ulvek::station
