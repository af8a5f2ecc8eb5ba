// The history tab against small histories: its rows and filters follow the command line's, its
// CSV is the command line's, its reports open from a history nobody may write to.
#include "station_ui/history_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "history/history_csv.h"
#include "history/history_store.h"
#include "history/history_texts.h"
#include "settings/language.h"
#include "tests/support/run_program.h"
#include "tests/ui/gui_test_support.h"
#ifndef _WIN32
#include "tests/support/read_only_folder.h"
#endif

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, so a CSV can be compared byte for byte with another
// program's output. A file that cannot be opened gives an empty string, not an error. A check that
// something is absent from a page would pass on that, so it needs a check beside it that something
// is present.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An empty station stands for an attempt made outside a station, and WriteHistory then leaves the
// dispenser name empty too. The detail is stored together with the result, so it is not used for
// an unfinished attempt.
struct Attempt {
  std::string address;
  int port;
  std::string day;  // yyyy-MM-dd, local
  std::string result;
  std::string detail;
  std::string station;
};

// Writes attempts through the store the recorder writes through, each with its start day.
std::vector<std::int64_t> WriteHistory(const fs::path& db, const std::vector<Attempt>& attempts) {
  // The store lives only as long as this function, so it is gone before a test opens a tab or runs
  // a program on the same file.
  history::HistoryStore store(db, nullptr);
  std::vector<std::int64_t> ids;
  for (const Attempt& a : attempts) {
    history::AttemptStart start;
    // Both texts name one moment: 09:10 at +01:00 is 08:10 UTC. The hour is far enough from
    // midnight that the day is the same in both.
    start.started = {a.day + " 09:10:00 +01:00", a.day + "T08:10:00Z"};
    start.computerUser = "tech";
    start.address = a.address;
    start.port = a.port;
    start.type = 2;
    start.frontEnd = "command-line";
    start.station = a.station;
    // The number is the attempt's place in the list, not a count of named ones: the second attempt
    // is "pump 2" whatever the first one was.
    start.dispenserName = a.station.empty() ? "" : "pump " + std::to_string(ids.size() + 1);
    const auto id = store.BeginAttempt(start);
    EXPECT_TRUE(id.has_value());
    // The ids written so far are returned, which is why the tests check the size of the result
    // before they index into it.
    if (!id) return ids;
    store.SetPackage(*id, "fw-2.1.zip", 5, std::string(64, 'a'));
    // An attempt is left unfinished by never giving it a result.
    if (a.result != history::kUnfinished) store.SetResult(*id, a.result, a.detail);
    ids.push_back(*id);
  }
  return ids;
}

class HistoryTabTest : public GuiTest {
 protected:
  // ASSERT_NE cannot stand in a function that returns a value, so a missing widget, or one of
  // another type, is reported by its object name and null is still returned.
  template <typename Widget>
  static Widget* Child(HistoryTab& tab, const char* name) {
    auto* widget = tab.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // The ids come in the order of the tab's own list, so comparing them checks the order as well as
  // the choice of attempts.
  static std::vector<std::int64_t> Listed(const HistoryTab& tab) {
    std::vector<std::int64_t> ids;
    for (const auto& attempt : tab.attempts()) ids.push_back(attempt.id);
    return ids;
  }
  // Relies on table row n showing attempts()[n]. An id that is not listed selects nothing.
  static void SelectAttempt(HistoryTab& tab, std::int64_t id) {
    for (std::size_t row = 0; row < tab.attempts().size(); ++row) {
      if (tab.attempts()[row].id == id) {
        Child<QTableWidget>(tab, "attemptsTable")->selectRow(static_cast<int>(row));
      }
    }
  }
  // The day is put in before the box is ticked, so the filter comes on with the wanted day already
  // in place.
  static void SetDate(HistoryTab& tab, const char* check, const char* edit, const char* day) {
    Child<QDateEdit>(tab, edit)->setDate(QDate::fromString(day, Qt::ISODate));
    Child<QCheckBox>(tab, check)->setChecked(true);
  }

  // Only a path: no file exists until a test calls WriteHistory, which the test without a history
  // depends on. The command line is run without a path to the history, so the file needs its usual
  // name in the work folder.
  fs::path db_ = work_ / history::kHistoryFileName;
};

TEST_F(HistoryTabTest, FiltersListTheAttemptsTheCommandLineListsAndExportItsCsv) {
  // The same address appears with two ports, and one address and port appears twice, so four
  // attempts belong to three dispensers. No attempt falls on 2026-12-02, so "since the 2nd" and
  // "until the 1st" split the history into two halves.
  const auto ids = WriteHistory(
      db_, {{"10.0.0.1", 21, "2026-12-01", history::kSucceeded, "", "north.ini"},
            {"10.0.0.2", 2121, "2026-12-01", history::kFailed, "activation_reply", "north.ini"},
            {"10.0.0.1", 21, "2026-12-03", history::kUnfinished, "", ""},
            {"10.0.0.1", 2121, "2026-12-03", history::kSucceeded, "", ""}});
  ASSERT_EQ(ids.size(), 4u);
  HistoryTab tab(kEnglish, db_);
  auto* table = Child<QTableWidget>(tab, "attemptsTable");
  ASSERT_EQ(table->rowCount(), 4);
  // Rows count from 0, so row 1 is the second attempt written; its name comes from WriteHistory's
  // numbering.
  EXPECT_EQ(table->item(1, 2)->text(), Q("pump 2 10.0.0.2:2121"));
  EXPECT_EQ(table->item(1, 6)->text(),
            Q(history::texts::ResultLabel(kEnglish, history::kFailed, "activation_reply")));
  auto* dispensers = Child<QComboBox>(tab, "dispenserCombo");
  ASSERT_EQ(dispensers->count(), 4) << "all, and three dispensers by address and port";

  const struct {
    const char* name;
    // Sets a filter in the tab; commandLine holds the arguments that ask for the same filter, and
    // both must lead to the attempts in listed.
    std::function<void(HistoryTab&)> choose;
    std::vector<std::string> commandLine;
    std::vector<std::size_t> listed;  // indexes into ids
  } cases[] = {
      {"everything", [](HistoryTab&) {}, {}, {0, 1, 2, 3}},
      {"one dispenser",
       [&](HistoryTab&) { dispensers->setCurrentIndex(dispensers->findData(Q("10.0.0.1:21"))); },
       {"--dispenser", "10.0.0.1:21"},
       {0, 2}},
      {"one result",
       [](HistoryTab& t) {
         // The entry is found by the stored result value it carries, not by its label, so the
         // lookup does not depend on the language.
         auto* results = Child<QComboBox>(t, "resultCombo");
         results->setCurrentIndex(results->findData(Q(history::kSucceeded)));
       },
       {"--result", "succeeded"},
       {0, 3}},
      {"since",
       [](HistoryTab& t) { SetDate(t, "sinceCheck", "sinceEdit", "2026-12-02"); },
       {"--since", "2026-12-02"},
       {2, 3}},
      {"until",
       [](HistoryTab& t) { SetDate(t, "untilCheck", "untilEdit", "2026-12-01"); },
       {"--until", "2026-12-01"},
       {0, 1}},
      {"nothing matches",
       [&](HistoryTab& t) {
         // Each filter alone would leave something: this dispenser has one attempt, on 2026-12-01,
         // and two others lie on 2026-12-03. Together they leave none, which shows that the
         // filters are combined.
         dispensers->setCurrentIndex(dispensers->findData(Q("10.0.0.2:2121")));
         SetDate(t, "sinceCheck", "sinceEdit", "2026-12-02");
       },
       {"--dispenser", "10.0.0.2:2121", "--since", "2026-12-02"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tab for each case, so no filter carries over from the case before.
    HistoryTab filtered(kEnglish, db_);
    // Two of the cases hold this variable by reference. It must point to the new tab's combo box
    // before choose runs, or they would set the filter of the first tab and leave this one
    // unfiltered.
    dispensers = Child<QComboBox>(filtered, "dispenserCombo");
    c.choose(filtered);
    std::vector<std::int64_t> expected;
    for (const std::size_t i : c.listed) expected.push_back(ids[i]);
    EXPECT_EQ(Listed(filtered), expected);
    EXPECT_EQ(Child<QTableWidget>(filtered, "attemptsTable")->rowCount(),
              static_cast<int>(expected.size()));
    if (expected.empty()) {
      EXPECT_EQ(Child<QLabel>(filtered, "statusLabel")->text(), Q("No attempt matches"));
    }

    // Each case has a file of its own, so an export that wrote nothing could not pass on the file
    // of an earlier case.
    const fs::path csv = work_ / (std::string(c.name) + ".csv");
    ASSERT_TRUE(filtered.ExportCsv(csv));
#ifndef _WIN32
    std::vector<std::string> argv = {ULVEK_BINARY_DIR "/ulvek-upgrade", "history", "--csv"};
    argv.insert(argv.end(), c.commandLine.begin(), c.commandLine.end());
    const ProgramOutcome commandLine = RunProgramKeepingOutput(argv);
    // The status has to be 0 even for the case in which no attempt matches.
    ASSERT_EQ(commandLine.exitStatus, 0) << commandLine.output;
    EXPECT_EQ(ReadFile(csv), commandLine.output);
#else
    // Here the command line is not run: the file is compared with the CSV made from the tab's own
    // attempts, and the filters are checked by the list of ids above.
    EXPECT_EQ(ReadFile(csv), history::AttemptsCsv(filtered.attempts()));
#endif
  }
}

TEST_F(HistoryTabTest, ReportsOfAnAttemptAndOfItsVisitOpenInTheBrowser) {
  // All three attempts share a day and two share a station, so the visit of the first attempt
  // takes in the second and leaves out the third.
  const auto ids = WriteHistory(
      db_, {{"10.0.0.1", 21, "2026-12-01", history::kSucceeded, "", "north.ini"},
            {"10.0.0.2", 2121, "2026-12-01", history::kFailed, "activation_reply", "north.ini"},
            {"10.0.0.3", 21, "2026-12-01", history::kSucceeded, "", "south.ini"}});
  ASSERT_EQ(ids.size(), 3u);
  for (const Language language : {kChinese, kEnglish}) {
    SCOPED_TRACE(LanguageNumber(language));
    HistoryTab tab(language, db_);
    std::vector<QUrl> opened;
    // Takes the place of the browser: it records each address and reports success, so the test can
    // read the pages from disk.
    tab.SetPageOpener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    auto* report = Child<QPushButton>(tab, "reportButton");
    EXPECT_FALSE(report->isEnabled()) << "no attempt chosen yet";
    // With nothing selected there is no page and the opener must stay unused; the count of exactly
    // two opened pages below would show a stray call.
    EXPECT_FALSE(tab.OpenReport(false));
    SelectAttempt(tab, ids[0]);
    ASSERT_TRUE(report->isEnabled());
    report->click();
    Child<QPushButton>(tab, "visitReportButton")->click();
    ASSERT_EQ(opened.size(), 2u);
    const fs::path one = fs::path(opened[0].toLocalFile().toStdString());
    const fs::path visit = fs::path(opened[1].toLocalFile().toStdString());
    // Both pages are named after the selected attempt's id, the visit's page too, though it covers
    // several attempts.
    EXPECT_EQ(one.filename(), "service-report-" + std::to_string(ids[0]) + ".html");
    EXPECT_EQ(visit.filename(), "service-visit-" + std::to_string(ids[0]) + ".html");
    const std::string onePage = ReadFile(one);
    const std::string visitPage = ReadFile(visit);
    EXPECT_NE(onePage.find("10.0.0.1"), std::string::npos);
    EXPECT_EQ(onePage.find("10.0.0.2"), std::string::npos);
    EXPECT_NE(visitPage.find("10.0.0.2"), std::string::npos) << "same station, same day";
    EXPECT_EQ(visitPage.find("10.0.0.3"), std::string::npos) << "another station";
    // The English tag is matched whole, the Chinese one only by its start, so a region after "zh"
    // is accepted.
    EXPECT_NE(onePage.find(language == kEnglish ? "lang=\"en\"" : "lang=\"zh"), std::string::npos);
  }
}

#ifndef _WIN32
TEST_F(HistoryTabTest, AHistoryNobodyMayWriteToListsAndPrints) {
  // A folder of its own is locked, so that work_ itself stays writable for the exported CSV.
  const fs::path folder = work_ / "stick";
  fs::create_directory(folder);
  const fs::path db = folder / history::kHistoryFileName;
  const auto ids = WriteHistory(db, {{"10.0.0.7", 21, "2026-12-01", history::kSucceeded, "", ""}});
  ASSERT_EQ(ids.size(), 1u);
  // Comes after WriteHistory, which has to write into this folder.
  const ReadOnlyFolder readOnly(folder, {history::kHistoryFileName});
  // If the folder could still be written to, the rest of the test would pass without showing
  // anything.
  ASSERT_TRUE(readOnly.Holds());
  HistoryTab tab(kEnglish, db);
  tab.SetPageOpener([](const QUrl&) { return true; });
  ASSERT_EQ(Listed(tab), ids) << Child<QLabel>(tab, "statusLabel")->text().toStdString();
  SelectAttempt(tab, ids[0]);
  // The page must exist and be readable while the history's folder is locked, so it cannot depend
  // on writing beside the history.
  const auto page = tab.OpenReport(false);
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(ReadFile(*page).find("10.0.0.7"), std::string::npos);
  EXPECT_TRUE(tab.ExportCsv(work_ / "out.csv"));
  EXPECT_FALSE(fs::exists(folder / "out.csv"));
}
#endif

TEST_F(HistoryTabTest, WithoutAHistoryItSaysSoAndEveryControlHasItsKeyInTabOrder) {
  HistoryTab tab(kChinese, db_);
  EXPECT_TRUE(Child<QLabel>(tab, "statusLabel")->text().startsWith(Q("工作目录中还没有服务记录")));
  EXPECT_FALSE(fs::exists(db_)) << "reading never makes a history";
  EXPECT_EQ(Child<QTableWidget>(tab, "attemptsTable")->horizontalHeaderItem(0)->text(), Q("记录"));

  const std::vector<std::string> expected = {"dispenserCombo", "resultCombo",  "sinceCheck",
                                             "sinceEdit",      "untilCheck",   "untilEdit",
                                             "attemptsTable",  "reportButton", "visitReportButton",
                                             "exportButton",   "reloadButton"};
  std::vector<std::string> order;
  auto* first = Child<QWidget>(tab, "dispenserCombo");
  QWidget* widget = first;
  // The focus chain is a ring, so the walk ends when it is back at the first widget. The limit of
  // 22 names, twice the 11 expected, ends it if the chain never returns there.
  do {
    const std::string name = widget->objectName().toStdString();
    // Widgets without a name, and those whose names begin with "qt_", are inner parts of Qt's own
    // controls, such as the line edit in a date field, and are not stops to be listed.
    if ((widget->focusPolicy() & Qt::TabFocus) && !name.empty() && !name.starts_with("qt_")) {
      order.push_back(name);
    }
    widget = widget->nextInFocusChain();
  } while (widget != nullptr && widget != first && order.size() < 2 * expected.size());
  EXPECT_EQ(order, expected);
  for (const auto* button : tab.findChildren<QAbstractButton*>()) {
    if (button->objectName().isEmpty()) continue;  // the table's corner
    // The character after '&' becomes the key that works with Alt.
    EXPECT_TRUE(button->text().contains('&')) << button->objectName().toStdString();
  }
  for (const auto* label :
       {Child<QLabel>(tab, "dispenserLabel"), Child<QLabel>(tab, "resultLabel")}) {
    // A combo box has no caption to carry a key, so its label carries it, and the key moves the
    // focus only if the label has a buddy.
    EXPECT_TRUE(label->text().contains('&') && label->buddy() != nullptr);
  }
}

}  // namespace
}  // namespace ulvek::testing
