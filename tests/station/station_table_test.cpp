/*
 * Checks the editable table of a station's dispensers: loading and saving its text, judging single
 * cells, adding and removing rows, and turning rows into dispenser plans. Most tests start from
 * the same two pumps, loaded from one constant text. Refusals come back as message strings, and an
 * empty string means that the text, cell or table was accepted. The saved text also goes through
 * ParseStationText, which ties the table to the format that the parser reads.
 */
#include "station/station_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/scratch_folder.h"

namespace ulvek::station {
namespace {

// Written exactly as SaveText writes it, since tests compare the two as whole strings; spacing and
// key order count. Pump 1 leaves out every optional key and Pump 2 sets them all, so both cases
// are covered. The messages and address clashes expected below depend on these names, addresses
// and ports.
constexpr const char* kStation =
    "[Pump 1]\n"
    "address = 127.0.0.1\n"
    "port = 2121\n"
    "\n"
    "[Pump 2]\n"
    "address = 127.0.0.2\n"
    "port = 21\n"
    "type = 3\n"
    "activate_at = 2026/12/24 23:00:00\n"
    "reset = manual\n";

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns a table.
StationTable TwoPumps() {
  StationTable table;
  EXPECT_EQ(table.LoadText(kStation), "");
  return table;
}

TEST(StationTable, SavesWhatItLoadedInTheStationFilesFormat) {
  const StationTable table = TwoPumps();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.rows()[1].type, "3");
  EXPECT_EQ(table.rows()[1].reset, "manual");
  EXPECT_EQ(table.SaveText(), kStation);
  // What it writes, the command line reads as the same dispensers.
  const StationFile reread = ParseStationText(table.SaveText());
  ASSERT_TRUE(reread.ok()) << reread.error;
  ASSERT_EQ(reread.dispensers.size(), 2u);
  EXPECT_EQ(reread.dispensers[1].activationTime, "2026/12/24 23:00:00");
  EXPECT_EQ(reread.dispensers[1].manualReset, true);
  // A missing reset key stays empty instead of turning into false, so "not given" can be told from
  // "auto" and a default can fill it later.
  EXPECT_EQ(reread.dispensers[0].manualReset, std::nullopt);
}

TEST(StationTable, RefusedFileGivesTheCommandLinesMessageAndKeepsTheTable) {
  StationTable table = TwoPumps();
  EXPECT_EQ(table.LoadText("[A]\naddress = 127.0.0.1\nport = 0\n"),
            "station file, line 3: port must be a number from 1 to 65535, not \"0\"");
  EXPECT_EQ(table.LoadText("[A]\naddress = 127.0.0.1\n[B]\naddress = 127.0.0.1\n"),
            "station file, line 3: dispenser \"B\" has the address 127.0.0.1:21 of a dispenser "
            "above");
  // Two refused loads later the table still holds both pumps: a load either replaces everything or
  // changes nothing.
  EXPECT_EQ(table.SaveText(), kStation);

  testing::ScratchFolder folder;
  EXPECT_EQ(table.Load(folder / "missing.ini"),
            "cannot read the station file " + (folder / "missing.ini").string());
}

TEST(StationTable, ChecksEachCellAsTheStationFileChecksItsKey) {
  StationTable table = TwoPumps();
  struct Case {
    std::size_t row;
    StationColumn column;
    std::string text;
    std::string refused;  // empty: taken
  };
  const Case cases[] = {
      {0, StationColumn::kName, "", "a dispenser needs a name"},
      {0, StationColumn::kName, "Pump 2", "dispenser \"Pump 2\" is named twice"},
      {0, StationColumn::kName, " Pump",
       "a dispenser's name is one line without spaces at its "
       "ends, not \" Pump\""},
      {0, StationColumn::kName, "Pump 1", ""},
      {0, StationColumn::kAddress, "", "dispenser \"Pump 1\" has no address"},
      {0, StationColumn::kAddress, "127.0.0",
       "address must be a dotted IPv4 address, not "
       "\"127.0.0\""},
      {0, StationColumn::kAddress, "127.0.0.2", ""},  // another port than Pump 2's
      {1, StationColumn::kPort, "2121", ""},
      {1, StationColumn::kPort, "65536", "port must be a number from 1 to 65535, not \"65536\""},
      {0, StationColumn::kPort, "21", ""},
      {1, StationColumn::kAddress, "127.0.0.1", ""},  // Pump 1 has port 2121
      {1, StationColumn::kType, "5", "type must be a dispenser type from 0 to 4, not \"5\""},
      {1, StationColumn::kType, "", ""},
      {1, StationColumn::kActivation, "2026/02/30 10:00:00",
       "activate_at must be a local date and time as \"yyyy/MM/dd HH:mm:ss\", not "
       "\"2026/02/30 10:00:00\""},
      {1, StationColumn::kActivation, "", ""},
      {1, StationColumn::kReset, "Manual", "reset must be auto or manual, not \"Manual\""},
      {1, StationColumn::kReset, "auto", ""},
  };
  for (const Case& each : cases) {
    // Names the typed text in a failure, as all cases share one EXPECT line.
    SCOPED_TRACE(each.text);
    EXPECT_EQ(table.CellRefused(each.row, each.column, each.text), each.refused);
  }
  // Pump 2 on 127.0.0.1:21 meets Pump 1 once Pump 1 moves to port 21: the cell takes what was
  // typed (a port as the file reads it), and the table refuses to run or be saved until it changes.
  EXPECT_EQ(table.SetCell(1, StationColumn::kAddress, "127.0.0.1"), "");
  // A returned message does not mean that the cell was left alone: "021" is stored as "21" and the
  // clash is reported at the same time. The message says "below" because the other dispenser is in
  // a later row.
  EXPECT_EQ(table.SetCell(0, StationColumn::kPort, "021"),
            "dispenser \"Pump 1\" has the address 127.0.0.1:21 of a dispenser below");
  EXPECT_EQ(table.rows()[0].port, "21");
  EXPECT_EQ(table.Refused(),
            "dispenser \"Pump 1\" has the address 127.0.0.1:21 of a dispenser below");
  // Changing the other row of the pair clears the clash as well: Pump 2 moves to 2122 and Pump 1
  // keeps port 21.
  EXPECT_EQ(table.SetCell(1, StationColumn::kPort, "02122"), "");
  EXPECT_EQ(table.rows()[1].port, "2122");
  EXPECT_EQ(table.Refused(), "");
}

TEST(StationTable, AddedRowsAreNamedApartAndRefusedUntilTheyHaveAnAddress) {
  StationTable table;
  EXPECT_EQ(table.Refused(), "the station file names no dispenser");
  const std::size_t first = table.AddRow();
  // Takes a numbered name before the second row is added, so AddRow has to avoid the names in use.
  EXPECT_EQ(table.SetCell(first, StationColumn::kName, "Dispenser 2"), "");
  const std::size_t second = table.AddRow();
  EXPECT_NE(table.rows()[second].name, "Dispenser 2");
  // Both rows lack an address here; the message is about the upper one.
  EXPECT_EQ(table.Refused(), "dispenser \"Dispenser 2\" has no address");
  EXPECT_EQ(table.SetCell(first, StationColumn::kAddress, "127.0.0.1"), "");
  EXPECT_EQ(table.SetCell(second, StationColumn::kAddress, "127.0.0.2"), "");
  EXPECT_EQ(table.Refused(), "");
  // Removing a row moves the later ones up, so the row that `second` referred to is now at index 0
  // and the old index must not be used.
  table.RemoveRow(first);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.rows()[0].address, "127.0.0.2");
}

TEST(StationTable, SaveReplacesTheFileAndLoadReadsItBack) {
  testing::ScratchFolder folder;
  const StationTable table = TwoPumps();
  {
    // The inner block closes the old file before Save replaces it.
    std::ofstream old(folder / "station.ini");
    old << "[Old]\naddress = 10.0.0.1\n; a much longer file than the new one ...............\n";
  }
  ASSERT_EQ(table.Save(folder / "station.ini"), "");
  // Opened in binary so that the comparison sees the bytes as they were written, without any
  // conversion of line ends.
  std::ifstream written(folder / "station.ini", std::ios::binary);
  std::ostringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), kStation);
  StationTable reread;
  EXPECT_EQ(reread.Load(folder / "station.ini"), "");
  EXPECT_EQ(reread.rows(), table.rows());
  // Save does not create missing folders; the test asks only for some message, not for its
  // wording.
  EXPECT_NE(table.Save(folder / "no folder" / "station.ini"), "");
  EXPECT_EQ(StationTable().Save(folder / "empty.ini"), "the station file names no dispenser");
  // The empty table is refused before anything is written, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "empty.ini"));
}

TEST(StationTable, PlansAreTheCommandLinesForTheSameStation) {
  const StationTable table = TwoPumps();
  history::HistoryStore* history = nullptr;
  // Filled by position, so the values must keep the order of the fields in RunDefaults. They apply
  // where a row leaves a cell empty: Pump 1 gets type 1 and the time of 12/16, while Pump 2 keeps
  // its own type 3 and 12/24.
  RunDefaults defaults{
      1,       "package.rar",    "2026/12/16 08:00:00", std::chrono::milliseconds(500),
      history, "station-window", "station.ini",         false};
  const DispenserPlan first = PlanOf(table.Dispenser(0), defaults);
  EXPECT_EQ(first.label, "Pump 1 127.0.0.1:2121");
  EXPECT_EQ(first.connect.endpoint.port, 2121u);
  EXPECT_EQ(first.connect.type.value().index, 1);
  // The default time still fills `timeText`, but only a row with an activation time of its own
  // makes the activation delayed.
  EXPECT_FALSE(first.activation.delayed);
  EXPECT_EQ(first.activation.timeText, "2026/12/16 08:00:00");
  EXPECT_EQ(first.resetMode, ResetMode::kAutomatic);
  EXPECT_EQ(first.frontEnd, "station-window");
  EXPECT_EQ(first.dispenserName, "Pump 1");
  EXPECT_FALSE(first.settingsPath.has_value());  // a station run writes no conn.ini

  const DispenserPlan second = PlanOf(table.Dispenser(1), defaults);
  EXPECT_EQ(second.connect.type.value().index, 3);
  EXPECT_TRUE(second.activation.delayed);
  EXPECT_EQ(second.activation.timeText, "2026/12/24 23:00:00");
  EXPECT_EQ(second.resetMode, ResetMode::kManual);

  // A reset on its own goes out as the manual reset button sends it, at the row's type.
  defaults.resetOnly = true;
  const DispenserPlan reset = PlanOf(table.Dispenser(1), defaults);
  EXPECT_TRUE(reset.resetOnly);
  EXPECT_EQ(reset.resetMode, ResetMode::kManual);
  // The row's activation time of 12/24 no longer delays anything once only a reset is asked for,
  // though its type 3 still overrides the default 1.
  EXPECT_FALSE(reset.activation.delayed);
  EXPECT_EQ(reset.connect.type.value().index, 3);
}

}  // namespace
}  // namespace ulvek::station
