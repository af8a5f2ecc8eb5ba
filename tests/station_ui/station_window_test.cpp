// The station window against simulated dispensers on 127.0.0.1: a station of four reaches the
// right row states and history records and sends what the command line sends; the keyboard
// reaches every action.
#include "station_ui/station_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <map>
#include <set>

#include "history/history_store.h"
#include "settings/language.h"
#include "station_ui/station_table_model.h"
#include "tests/support/reserved_port.h"
#include "tests/support/upgrade_work_folder.h"
#include "tests/ui/gui_test_support.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The type matches the "type = 2" written into the station files. Each argument is an element of
// its own, so an option and its value are two: "--fail-upgrade", "Checksum error".
SimulatorOptions Simulator(std::vector<std::string> extra = {}) {
  SimulatorOptions options;
  options.type = 2;
  options.extraArgs = std::move(extra);
  options.replyDelaySeconds = 0.1;
  return options;
}

// The four dispensers of the station: one that is upgraded, one that refuses the upgrade, one
// that cannot be reached, and one whose reset waits for the operator.
struct FourDispensers {
  // The order of the sections in StationText is the order of the table's rows: Pump 1 is row 0 and
  // Pump 4 is row 3.
  SimulatedDispenser upgraded{Simulator()};
  SimulatedDispenser refusing{Simulator({"--fail-upgrade", "Checksum error"})};
  ReservedLoopbackPort unreachable;
  SimulatedDispenser manualReset{Simulator()};

  // The ports are those of this instance's members, so the text fits only this instance: a second
  // set of four needs a station file of its own.
  std::string StationText() const {
    auto section = [](const std::string& name, unsigned short port, const std::string& extra) {
      return "[" + name + "]\naddress = 127.0.0.1\nport = " + std::to_string(port) +
             "\ntype = 2\n" + extra;
    };
    return section("Pump 1", upgraded.port(), "") + "\n" + section("Pump 2", refusing.port(), "") +
           "\n" + section("Pump 3", unreachable.port(), "") + "\n" +
           section("Pump 4", manualReset.port(), "reset = manual\n");
  }
};

// What a simulator received, without what depends on the moment: the immediate activation's
// time, and the sizes of the files that carry it.
std::vector<std::string> Received(const SimulatedDispenser& dispenser) {
  // One line for each login, stored file, command or rejection, in the order they came; other
  // events are skipped. Fields are added in a fixed order and empty ones left out, so a "stored"
  // event with only the file a.xml becomes "stored file=a.xml", and two runs can be compared as
  // lists.
  std::vector<std::string> received;
  for (const SimulatorEvent& event : dispenser.parsedEvents()) {
    const std::string kind = event.kind();
    if (kind != "login" && kind != "stored" && kind != "command" && kind != "rejected") continue;
    std::string line = kind;
    for (const char* field :
         {"user", "password", "ok", "file", "name", "folder", "wait_activate"}) {
      if (!event.field(field).empty()) line += " " + std::string(field) + "=" + event.field(field);
    }
    // Only a scheduled activation has a time that was chosen beforehand and must agree between two
    // runs.
    if (event.field("wait_activate") == "YES") {
      line += " at=" + event.field("date") + " " + event.field("time");
    }
    received.push_back(line);
  }
  return received;
}

// Reads a string member from one line of JSON without spaces after the colon. For "result" in
// {"result":"failed"} the key is 10 characters long and starts at 1, the closing quote is at 17,
// and 17 - 1 - 10 gives the 6 characters of "failed". The quote in front of the name keeps "name"
// from matching the end of a longer member name. A member that is absent or not a string gives an
// empty text. The value ends at the first quote, so it must not contain an escaped one.
std::string Member(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const std::size_t start = line.find(key);
  if (start == std::string::npos) return {};
  const std::size_t end = line.find('"', start + key.size());
  return line.substr(start + key.size(), end - start - key.size());
}

class StationWindowTest : public GuiTest {
 protected:
  // Set before a window is built, because the tests compare its texts in English.
  StationWindowTest() { g_language = kEnglish; }

  // A later call replaces the window, so a reference or child pointer from an earlier call must
  // not be used after it.
  StationWindow& Open() {
    SessionOptions common = folder_.Options("window");
    common.language = kEnglish;
    window_ = std::make_unique<StationWindow>(std::move(common),
                                              folder_.path() / history::kHistoryFileName);
    window_->SetPollPeriod(100ms);
    return *window_;
  }
  template <typename Widget>
  Widget* Child(const char* name) const {
    auto* widget = window_->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // The file is always called north.ini, the station name the history is later expected to hold,
  // and an earlier one in the same folder is overwritten. The stream is a temporary that closes at
  // the end of its statement, so the file is complete when the path is returned.
  fs::path WriteStation(const fs::path& folder, const std::string& text) const {
    fs::path path = folder / "north.ini";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // If the package is not in the list, findText gives -1, the combo box is left without a choice
  // and the assertion fails. An assertion in a helper leaves only the helper, not the test that
  // called it.
  void ChoosePackage() {
    auto* packages = Child<QComboBox>("packageCombo");
    packages->setCurrentIndex(packages->findText(UpgradeWorkFolder::kPackage));
    ASSERT_EQ(packages->currentText(), UpgradeWorkFolder::kPackage);
  }
  // The row log and the buttons for stopping and resetting follow the selected row, so this comes
  // before they are read or clicked.
  void SelectRow(int row) {
    auto* table = Child<QTableView>("stationTable");
    table->setCurrentIndex(table->model()->index(row, 0));
    table->selectRow(row);
  }
  // Returns at once when no run is going, so it says nothing about whether one was started.
  bool RunEnds() {
    return WaitUntil([this] { return !window_->Running(); }, 90s);
  }

  UpgradeWorkFolder folder_;
  // Declared after folder_, so the window is destroyed before the folder whose files it works on.
  std::unique_ptr<StationWindow> window_;
};

TEST_F(StationWindowTest, AStationOfFourEndsAsEachDispenserDidAndSendsWhatTheCommandLineSends) {
  // The simulators come first because their ports go into the station file.
  FourDispensers station;
  StationWindow& window = Open();
  ASSERT_EQ(window.OpenStationFile(WriteStation(work_.path(), station.StationText())), "");
  ChoosePackage();
  // Stands from before the first click until after the reset, so a box from either run is noticed.
  MessageBoxCatcher boxes;
  Child<QPushButton>("upgradeAllButton")->click();
  // Without this, a click that started nothing would look like a run that had ended, and the
  // failure would only show later in the row states.
  ASSERT_TRUE(window.Running());
  ASSERT_TRUE(RunEnds());

  // One reference serves for both runs: it shows the live state, so the same row reads differently
  // after the reset.
  const StationTableModel& model = window.Model();
  EXPECT_EQ(model.State(0).phase, RowPhase::kSucceeded) << model.State(0).result.toStdString();
  EXPECT_EQ(model.State(1).phase, RowPhase::kFailed);
  // The dispenser's reason for refusing may stand in the row's result or in its log; either will
  // do.
  EXPECT_TRUE(model.State(1).result.contains("Checksum error") ||
              model.State(1).log.join('\n').contains("Checksum error"))
      << model.State(1).result.toStdString();
  EXPECT_EQ(model.State(2).phase, RowPhase::kFailed);
  EXPECT_EQ(model.State(3).phase, RowPhase::kSucceeded);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_FALSE(model.State(row).result.isEmpty());
    EXPECT_FALSE(model.State(row).log.isEmpty());
    // Only row 3 has "reset = manual". The run resets row 0 by itself, and rows 1 and 2 never got
    // as far as a reset.
    EXPECT_EQ(model.State(row).resetOffered, row == 3);
  }
  // The row counts as succeeded although the dispenser is not reset yet, so its result has to tell
  // the operator what is left to do.
  EXPECT_TRUE(model.State(3).result.contains("reset it with Reset"))
      << model.State(3).result.toStdString();
  // The row's own log opens beside the table.
  SelectRow(1);
  EXPECT_TRUE(Child<QPlainTextEdit>("rowLog")->toPlainText().contains("Checksum error"));

  // The manual reset row's reset, a run of its own.
  auto* reset = Child<QPushButton>("resetButton");
  // Row 0 succeeded as well, so the button must depend on the reset being offered and not on the
  // phase alone.
  SelectRow(0);
  EXPECT_FALSE(reset->isEnabled());
  SelectRow(3);
  ASSERT_TRUE(reset->isEnabled());
  reset->click();
  ASSERT_TRUE(RunEnds());
  EXPECT_EQ(model.State(3).phase, RowPhase::kSucceeded) << model.State(3).result.toStdString();
  // Once it is done, the reset is not offered a second time.
  EXPECT_FALSE(model.State(3).resetOffered);
  EXPECT_TRUE(boxes.boxes().empty()) << "no message box holds a station run";

  // A second-generation dispenser (type 2) is reset with ActivateSwUpdate.
  EXPECT_EQ(station.upgraded.commandsReceived(),
            (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
  // A refused upgrade must not be followed by a reset.
  EXPECT_EQ(station.refusing.commandsReceived(), (std::vector<std::string>{"SwUpdate"}));
  // The same two commands as the first dispenser received, but from two runs: SwUpdate from the
  // upgrade and ActivateSwUpdate from the Reset button.
  EXPECT_EQ(station.manualReset.commandsReceived(),
            (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
  // A station run writes no conn.ini.
  EXPECT_FALSE(fs::exists(work_ / "conn.ini"));

  // The history: the station's four attempts, all from this window; the reset completes the
  // attempt of its dispenser.
  const std::vector<std::string> attempts = Lines(folder_.Run({"history", "--json"}).out);
  ASSERT_EQ(attempts.size(), 4u);
  // Grouped by dispenser name, so the order of the attempts does not matter. Keeping a list for
  // each name shows duplicates: a separate record for the reset would give Pump 4 two results.
  std::map<std::string, std::vector<std::string>> results;
  for (const std::string& attempt : attempts) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(Member(attempt, "front_end"), StationWindow::kFrontEndName);
    EXPECT_EQ(Member(attempt, "station"), "north.ini");
    results[Member(attempt, "name")].push_back(Member(attempt, "result"));
  }
  EXPECT_EQ(results["Pump 1"], (std::vector<std::string>{"succeeded"}));
  EXPECT_EQ(results["Pump 2"], (std::vector<std::string>{"failed"}));
  EXPECT_EQ(results["Pump 3"], (std::vector<std::string>{"failed"}));
  EXPECT_EQ(results["Pump 4"], (std::vector<std::string>{"succeeded"}));

  // The same station from the command line, on fresh simulators: the same upgrade and reset.
  FourDispensers again;
  // A work folder of its own keeps this run's history and station file apart from the window's.
  UpgradeWorkFolder commandLine;
  const fs::path file = WriteStation(commandLine.path(), again.StationText());
  const std::vector<std::string> common = {"--user", commandLine.operatorUser(), "--password-stdin",
                                           "--language", "en"};
  std::vector<std::string> upgrade = common;
  upgrade.insert(upgrade.end(),
                 {"--package", UpgradeWorkFolder::kPackage, "--station", file.string()});
  // The exit status is not checked, as this run includes a dispenser that refuses and one that
  // cannot be reached.
  commandLine.Run(upgrade, commandLine.PasswordInput());
  // Overwrites the station file with Pump 4 alone, on the same port, so the reset run concerns
  // only the dispenser that was reset from the window. With the other sections still there, the
  // lists compared below could differ.
  const fs::path resetFile = commandLine.path() / "north.ini";
  std::ofstream(resetFile, std::ios::binary | std::ios::trunc)
      << "[Pump 4]\naddress = 127.0.0.1\nport = " << again.manualReset.port()
      << "\ntype = 2\nreset = manual\n";
  std::vector<std::string> resetOnly = common;
  resetOnly.insert(resetOnly.end(), {"--reset-only", "--station", resetFile.string()});
  const ChildResult resetRun = commandLine.Run(resetOnly, commandLine.PasswordInput());
  EXPECT_EQ(resetRun.exitStatus, 0) << resetRun.out << resetRun.err;
  // Logins, stored files and commands must agree in content and order. Pump 3 has no simulator
  // behind it and so nothing to compare.
  EXPECT_EQ(Received(station.upgraded), Received(again.upgraded));
  EXPECT_EQ(Received(station.refusing), Received(again.refusing));
  EXPECT_EQ(Received(station.manualReset), Received(again.manualReset));
}

TEST_F(StationWindowTest, AStoppedRowSaysWhatWasStoredAndTheOthersGoOn) {
  // It never answers the upgrade, so its row stays in the wait long enough to be stopped there.
  SimulatedDispenser slow(Simulator({"--no-reply", "upgrade"}));
  SimulatedDispenser other(Simulator());
  StationWindow& window = Open();
  ASSERT_EQ(window.OpenStationFile(WriteStation(
                work_.path(), "[Slow]\naddress = 127.0.0.1\nport = " + std::to_string(slow.port()) +
                                  "\ntype = 2\n[Other]\naddress = 127.0.0.1\nport = " +
                                  std::to_string(other.port()) + "\ntype = 2\n")),
            "");
  ChoosePackage();
  Child<QPushButton>("upgradeAllButton")->click();
  // The slow one waits for its upgrade result: then it is stopped alone.
  ASSERT_TRUE(WaitUntil([&] { return !window.Model().State(0).waiting.isEmpty(); }, 60s));
  SelectRow(0);
  // This button stops the selected row only; stopAllButton would end the other dispenser's run
  // too.
  auto* stop = Child<QPushButton>("stopButton");
  ASSERT_TRUE(stop->isEnabled());
  stop->click();
  // Waits for both rows: the other dispenser may still be at work when the slow one has stopped.
  ASSERT_TRUE(RunEnds());
  EXPECT_EQ(window.Model().State(0).phase, RowPhase::kStopped);
  // What was stored already: the dispenser acts on the activate command regardless.
  EXPECT_TRUE(window.Model().State(0).result.contains("SwUpdate"))
      << window.Model().State(0).result.toStdString();
  EXPECT_EQ(window.Model().State(1).phase, RowPhase::kSucceeded);
}

TEST_F(StationWindowTest, CellsAreCheckedAsTheyAreTypedAndABadTableNeitherRunsNorSaves) {
  StationWindow& window = Open();
  window.show();
  // Qt reports a focus widget only for an active window, and the cell's editor is found through
  // the focus below.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* table = Child<QTableView>("stationTable");
  auto* status = Child<QLabel>("cellStatus");
  // Insert adds a row and opens its address for typing.
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Insert);
  ASSERT_EQ(window.Model().rowCount(), 1);
  // Nothing hands out the editor directly; it is the widget that took the focus when Insert opened
  // the cell.
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "127.0.0");
  EXPECT_EQ(status->text(), "address must be a dotted IPv4 address, not \"127.0.0\"");
  EXPECT_FALSE(editor->styleSheet().isEmpty());
  QTest::keyClicks(editor, ".1");
  EXPECT_EQ(status->text(), "");
  EXPECT_TRUE(editor->styleSheet().isEmpty());
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor closes and hands its text over once the key is processed.
  EXPECT_TRUE(WaitUntil([&] { return window.Model().table().rows()[0].address == "127.0.0.1"; }));

  // A port that cannot stand stays in its cell, marked, and keeps the table from being saved.
  const QModelIndex port = window.Model().index(0, StationTableModel::kPort);
  // setData accepts the text although 70000 is above 65535: the cell keeps what was typed, and
  // Refused tells why it cannot stand.
  ASSERT_TRUE(window.Model().setData(port, "70000"));
  EXPECT_EQ(window.Model().Refused(port), "port must be a number from 1 to 65535, not \"70000\"");
  EXPECT_TRUE(window.Model().data(port, Qt::BackgroundRole).isValid());
  // Saving returns the reason as text, empty on success, and must not leave a file behind when it
  // refuses.
  EXPECT_EQ(window.SaveStationFile(work_ / "station.ini"),
            "port must be a number from 1 to 65535, not \"70000\"");
  EXPECT_FALSE(fs::exists(work_ / "station.ini"));
  // A valid port clears the refusal, so the same save now goes through.
  ASSERT_TRUE(window.Model().setData(port, "2121"));
  EXPECT_EQ(window.SaveStationFile(work_ / "station.ini"), "");
  // A refused station file is said with its line, as the command line says it.
  EXPECT_EQ(window.OpenStationFile(WriteStation(work_.path(), "[A]\naddress = 1.2.3\n")),
            "station file, line 2: address must be a dotted IPv4 address, not \"1.2.3\"");
  // A refused file must not empty the table that is already open.
  EXPECT_EQ(window.Model().rowCount(), 1);
}

TEST_F(StationWindowTest, EveryActionHasItsKeyAndTabGoesThroughTheWindowInOrder) {
  for (const Language language : {kChinese, kEnglish}) {
    SCOPED_TRACE(LanguageNumber(language));
    // Has to come before Open, so that the window is built in this language.
    g_language = language;
    StationWindow& window = Open();
    // The checks below take only visible buttons and labels, so without this they would find none.
    window.show();
    // Every button and field of the station page, and every tab, by a mnemonic of its own (the
    // history page's controls are not shown with them).
    std::set<QChar> mnemonics;
    std::vector<QString> texts;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
      if (button->isVisible()) texts.push_back(button->text());
    }
    auto* tabs = Child<QTabWidget>("tabs");
    for (int tab = 0; tab < tabs->count(); ++tab) texts.push_back(tabs->tabText(tab));
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (label->buddy() != nullptr && label->isVisible()) texts.push_back(label->text());
    }
    for (const QString& text : texts) {
      const qsizetype at = text.indexOf('&');
      ASSERT_GE(at, 0) << text.toStdString();
      // For a text like "E&xit" the key is X. Upper case makes "x" and "X" the same key, as they
      // are on the keyboard, and insert reports false in second when an earlier text has taken it.
      EXPECT_TRUE(mnemonics.insert(text.at(at + 1).toUpper()).second) << text.toStdString();
    }
    // The tab order set in the form.
    std::vector<std::string> order;
    // The focus chain is a ring, so the walk starts at the tabs and ends on coming back to them.
    // Widgets on the page that is not shown are passed over by isVisibleTo.
    QWidget* widget = tabs;
    do {
      if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&window) &&
          !widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_")) {
        order.push_back(widget->objectName().toStdString());
      }
      widget = widget->nextInFocusChain();
    } while (widget != tabs);
    const std::vector<std::string> expected = {"tabs",
                                               "openButton",
                                               "saveButton",
                                               "addButton",
                                               "removeButton",
                                               "packageCombo",
                                               "atOnceSpin",
                                               "stationTable",
                                               "rowLog",
                                               "upgradeAllButton",
                                               "upgradeSelectedButton",
                                               "stopButton",
                                               "stopAllButton",
                                               "resetButton",
                                               "exitButton"};
    // Names that are not expected are dropped, so another named widget in the chain does not fail
    // the test. A control that is missing, or stands in the wrong place, still does.
    std::vector<std::string> stationOrder;
    for (const std::string& name : order) {
      if (std::find(expected.begin(), expected.end(), name) != expected.end()) {
        stationOrder.push_back(name);
      }
    }
    EXPECT_EQ(stationOrder, expected);
    // Open builds the new window before its assignment would destroy the old one, so without this
    // the windows of both languages would exist at once.
    window_.reset();
  }
}

}  // namespace
}  // namespace ulvek::testing
