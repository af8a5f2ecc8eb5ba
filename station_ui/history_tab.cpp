/*
 * Shows the attempts of a history file in a table, narrows them by dispenser, result and dates,
 * and turns them into reports or a CSV file. Reload is the hub: it reads the file, rebuilds the
 * dispenser filter, reads again with the filters now chosen, then refills the table and sets the
 * status and buttons. Table row n stands for attempts_[n], and that pairing is how a selected row
 * becomes an attempt id. A report is written from the file by that id, while the CSV comes from
 * the list in memory.
 */
#include "station_ui/history_tab.h"

#include <QColor>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableWidgetItem>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <map>
#include <utility>

#include "history/history_csv.h"
#include "history/history_texts.h"
#include "history/service_report_file.h"
#include "platform/open_file.h"
#include "platform/utf8_path.h"
#include "settings/language.h"
#include "ui/dialog_common.h"
#include "ui/ui_texts.h"
#include "ui_history_tab.h"

namespace ulvek {
namespace {

namespace ht = history::texts;

// The keys of the filters and buttons differ from those of the station page's.
namespace t {
inline constexpr Text kDispenserLabel{"油机(&B)：", "&By dispenser:"};
inline constexpr Text kResultLabel{"结果(&E)：", "By r&esult:"};
inline constexpr Text kSince{"开始日期(&F)：", "&First day:"};
inline constexpr Text kUntil{"截止日期(&Y)：", "Last da&y:"};
inline constexpr Text kReport{"本条记录的报告(&M)", "Report of the atte&mpt"};
inline constexpr Text kVisitReport{"本次到站的报告(&W)", "Report of the &whole visit"};
inline constexpr Text kExport{"导出 CSV(&C)…", "Export &CSV…"};
inline constexpr Text kReload{"刷新(&K)", "Chec&k again"};
inline constexpr Text kAllDispensers{"全部油机", "All dispensers"};
inline constexpr Text kAllResults{"全部结果", "All results"};
inline constexpr Text kListed{"共 %1 条记录", "Attempts listed: %1"};
inline constexpr Text kCsvCaption{"导出 CSV", "Export CSV"};
inline constexpr Text kCsvFiles{"CSV 文件 (*.csv)", "CSV files (*.csv)"};
inline constexpr Text kCsvWritten{"CSV 已导出：", "CSV written: "};
inline constexpr Text kCannotWriteCsv{"无法写入 CSV 文件：", "Cannot write the CSV file: "};
inline constexpr Text kNoReportFolder{"无法为报告创建临时目录",
                                      "Cannot make a folder for the report"};
inline constexpr Text kNotOpened{"报告已写入，但没有浏览器打开它：",
                                 "The report is written, but no browser opened it: "};
}  // namespace t

// The order has to match the header labels in ApplyTexts and the cells in FillTable, since both
// are filled by position. kResult stays last because FillTable fits the columns before it to their
// contents; kColumns is the count.
enum Column { kId, kStarted, kDispenser, kType, kPackage, kComputerUser, kResult, kColumns };

// Where a dispenser entry of the filter keeps its address and port.
constexpr int kAddressRole = Qt::UserRole + 1;
constexpr int kPortRole = Qt::UserRole + 2;

QString FromUtf8(const std::string& text) { return ToQString(text); }

QString PathText(const std::filesystem::path& path) { return ToQString(platform::Utf8Name(path)); }

// What the dispenser is called in lists: the station's name for it, then where it is.
std::string DispenserText(const history::AttemptRecord& attempt) {
  return attempt.start.dispenserName.empty()
             ? attempt.Dispenser()
             : attempt.start.dispenserName + " " + attempt.Dispenser();
}

QString TypeText(int type, Language language) {
  // A type outside the list, such as -1, is shown as its bare number. The test for a negative
  // value comes before the cast to std::size_t, which would turn -1 into a huge index.
  if (type >= 0 && type < static_cast<int>(ui_text::kDispenserTypes.size())) {
    return ToQString(Pick(ui_text::kDispenserTypes[static_cast<std::size_t>(type)], language));
  }
  return QString::number(type);
}

QColor ResultColour(const std::string& result) {
  if (result == history::kSucceeded) return QColor(0xd6, 0xf0, 0xd6);
  if (result == history::kFailed) return QColor(0xf6, 0xd2, 0xd2);
  // Whatever is neither succeeded nor failed gets this colour, unfinished attempts included.
  return QColor(0xfb, 0xee, 0xc6);
}

}  // namespace

// Dates and texts are set before the signals are connected, so filling the result list does not
// start a reload at each change; the single Reload at the end does the first reading.
HistoryTab::HistoryTab(Language language, std::filesystem::path historyFile, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::HistoryTab>()),
      language_(language),
      historyFile_(std::move(historyFile)),
      openPage_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  ui_->setupUi(this);
  for (QDateEdit* edit : {ui_->sinceEdit, ui_->untilEdit}) {
    edit->setDate(QDate::currentDate());
    // Room for the whole date beside the calendar button, however wide the style draws that.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88")) +
                          2 * edit->sizeHint().height());
  }
  ui_->attemptsTable->setColumnCount(kColumns);
  ui_->attemptsTable->verticalHeader()->hide();
  ui_->attemptsTable->horizontalHeader()->setStretchLastSection(true);
  // The result's words (a failed step, a reason) take the room that is left.
  ui_->attemptsTable->horizontalHeader()->setSectionResizeMode(kResult, QHeaderView::Stretch);
  ApplyTexts();

  const auto filterChanged = [this] {
    if (!reloading_) Reload();
  };
  connect(ui_->dispenserCombo, &QComboBox::currentIndexChanged, this, filterChanged);
  connect(ui_->resultCombo, &QComboBox::currentIndexChanged, this, filterChanged);
  // The date counts only while its box is ticked, so a toggle changes the filter as well as the
  // state of the field.
  connect(ui_->sinceCheck, &QCheckBox::toggled, this, [this, filterChanged](bool on) {
    ui_->sinceEdit->setEnabled(on);
    filterChanged();
  });
  connect(ui_->untilCheck, &QCheckBox::toggled, this, [this, filterChanged](bool on) {
    ui_->untilEdit->setEnabled(on);
    filterChanged();
  });
  connect(ui_->sinceEdit, &QDateEdit::dateChanged, this, filterChanged);
  connect(ui_->untilEdit, &QDateEdit::dateChanged, this, filterChanged);
  connect(ui_->attemptsTable, &QTableWidget::itemSelectionChanged, this,
          [this] { UpdateButtons(); });
  // A double click, or Enter on a row, opens its report.
  connect(ui_->attemptsTable, &QTableWidget::activated, this, [this] { OpenReport(false); });
  connect(ui_->reportButton, &QPushButton::clicked, this, [this] { OpenReport(false); });
  connect(ui_->visitReportButton, &QPushButton::clicked, this, [this] { OpenReport(true); });
  connect(ui_->exportButton, &QPushButton::clicked, this, [this] { ChooseCsvFile(); });
  connect(ui_->reloadButton, &QPushButton::clicked, this, [this] { Reload(); });
  Reload();
}

// Defined here because the header only forward-declares Ui::HistoryTab and QTemporaryDir, and the
// unique_ptr members need the complete types to delete them. Destroying reportFolder_ also removes
// the report files in it.
HistoryTab::~HistoryTab() = default;

// `open` must hold a callable: OpenReport calls it without a check, and an empty std::function
// would throw.
void HistoryTab::SetPageOpener(std::function<bool(const QUrl&)> open) {
  openPage_ = std::move(open);
}

void HistoryTab::ApplyTexts() {
  const auto tr = [this](const Text& text) { return ToQString(Pick(text, language_)); };
  ui_->dispenserLabel->setText(tr(t::kDispenserLabel));
  ui_->resultLabel->setText(tr(t::kResultLabel));
  ui_->sinceCheck->setText(tr(t::kSince));
  ui_->untilCheck->setText(tr(t::kUntil));
  ui_->reportButton->setText(tr(t::kReport));
  ui_->visitReportButton->setText(tr(t::kVisitReport));
  ui_->exportButton->setText(tr(t::kExport));
  ui_->reloadButton->setText(tr(t::kReload));
  ui_->attemptsTable->setHorizontalHeaderLabels(
      {tr(ht::kHeadId), tr(ht::kHeadStarted), tr(ht::kHeadDispenser), tr(ht::kHeadType),
       tr(ht::kHeadPackage), tr(ht::kHeadComputerUser), tr(ht::kHeadResult)});
  ui_->resultCombo->clear();
  // The data beside each label is what ChosenFilter passes on, so filtering does not depend on the
  // language shown.
  ui_->resultCombo->addItem(tr(t::kAllResults), QString());
  ui_->resultCombo->addItem(tr(ht::kResultSucceeded), QString(history::kSucceeded));
  ui_->resultCombo->addItem(tr(ht::kResultFailed), QString(history::kFailed));
  ui_->resultCombo->addItem(tr(ht::kResultUnfinished), QString(history::kUnfinished));
}

void HistoryTab::FillDispensers(const std::vector<history::AttemptRecord>& all) {
  // Each dispenser once, by address and port, under the name its latest attempt gave it. The
  // entry keeps the address and port as stored: the filter takes them as they are, whatever an
  // edited history holds.
  struct Entry {
    std::string text;
    std::string address;
    int port = 0;
  };
  std::map<std::string, Entry> shown;
  for (const history::AttemptRecord& attempt : all) {
    shown[attempt.Dispenser()] = {DispenserText(attempt), attempt.start.address,
                                  attempt.start.port};
  }
  // Remembered before clear(), which drops the choice. On the first call the list is still empty
  // and this is an empty string, which matches the "all" entry.
  const QString chosen = ui_->dispenserCombo->currentData().toString();
  ui_->dispenserCombo->clear();
  ui_->dispenserCombo->addItem(ToQString(Pick(t::kAllDispensers, language_)), QString());
  for (const auto& [dispenser, entry] : shown) {
    ui_->dispenserCombo->addItem(FromUtf8(entry.text), FromUtf8(dispenser));
    const int index = ui_->dispenserCombo->count() - 1;
    ui_->dispenserCombo->setItemData(index, FromUtf8(entry.address), kAddressRole);
    ui_->dispenserCombo->setItemData(index, entry.port, kPortRole);
  }
  // findData gives -1 when the chosen dispenser is no longer in the history; max turns that into
  // 0, the "all" entry.
  ui_->dispenserCombo->setCurrentIndex(std::max(0, ui_->dispenserCombo->findData(chosen)));
}

history::HistoryFilter HistoryTab::ChosenFilter() const {
  history::HistoryFilter filter;
  // For the "all" entry the address and port keep the filter's default values.
  if (!ui_->dispenserCombo->currentData().toString().isEmpty()) {
    filter.address = ui_->dispenserCombo->currentData(kAddressRole).toString().toStdString();
    filter.port = ui_->dispenserCombo->currentData(kPortRole).toInt();
  }
  filter.result = ui_->resultCombo->currentData().toString().toStdString();
  if (ui_->sinceCheck->isChecked()) {
    // ISO form, so 5 March 2024 becomes "2024-03-05". A box that is not ticked leaves its bound at
    // the default.
    filter.since = ui_->sinceEdit->date().toString(Qt::ISODate).toStdString();
  }
  if (ui_->untilCheck->isChecked()) {
    filter.until = ui_->untilEdit->date().toString(Qt::ISODate).toStdString();
  }
  return filter;
}

void HistoryTab::Reload() {
  // Taken first, while the table and attempts_ still belong together; the id is kept rather than
  // the row because a new reading can move the attempt to another row.
  const std::optional<std::int64_t> selected = SelectedAttempt();
  // Rebuilding the dispenser list changes its current index and so fires filterChanged, which
  // would call Reload again from inside itself without this flag.
  reloading_ = true;
  // Read with no filter set, so that the dispenser list offers the other dispensers too while one
  // is chosen.
  const history::HistoryReading all = history::ReadHistory(historyFile_, {});
  history::HistoryReading reading = all;
  // After a failed reading the dispenser list and filter_ stay as they were, and `reading` carries
  // the error on to the status line.
  if (all.error.empty()) {
    FillDispensers(all.attempts);
    filter_ = ChosenFilter();
    reading = history::ReadHistory(historyFile_, filter_);
  }
  reloading_ = false;

  readable_ = reading.error.empty();
  // An unreadable history empties the list, so no rows from an earlier reading remain to be
  // selected or exported.
  attempts_ = readable_ ? std::move(reading.attempts) : std::vector<history::AttemptRecord>{};
  FillTable();
  for (int row = 0; selected && row < static_cast<int>(attempts_.size()); ++row) {
    if (attempts_[static_cast<std::size_t>(row)].id == *selected) {
      ui_->attemptsTable->selectRow(row);
    }
  }
  const auto tr = [this](const Text& text) { return ToQString(Pick(text, language_)); };
  if (!readable_) {
    ShowStatus(tr(ht::kCannotRead) + FromUtf8(reading.error), true);
  } else if (reading.missing) {
    // Tested before the empty list, so that a missing file is reported as such and not as a filter
    // that matches nothing.
    ShowStatus(tr(ht::kNoHistory) + PathText(historyFile_) + tr(ht::kNoHistoryEnd), false);
  } else if (attempts_.empty()) {
    ShowStatus(tr(ht::kNothingMatches), false);
  } else {
    ShowStatus(tr(t::kListed).arg(attempts_.size()), false);
  }
  // Needed even if no selection signal came, because readable_ may have changed.
  UpdateButtons();
}

// Writes attempts_[n] into row n. SelectedAttempt maps rows back the same way, so reordering the
// rows in the widget alone would make a report open for the wrong attempt.
void HistoryTab::FillTable() {
  QTableWidget* table = ui_->attemptsTable;
  table->clearContents();
  table->setRowCount(static_cast<int>(attempts_.size()));
  for (int row = 0; row < table->rowCount(); ++row) {
    const history::AttemptRecord& a = attempts_[static_cast<std::size_t>(row)];
    const QString cells[kColumns] = {
        QString::number(a.id),
        FromUtf8(a.start.started.local),
        FromUtf8(DispenserText(a)),
        TypeText(a.start.type, language_),
        a.package.empty() ? QStringLiteral("-") : FromUtf8(a.package),
        a.start.computerUser.empty() ? QStringLiteral("-") : FromUtf8(a.start.computerUser),
        FromUtf8(ht::ResultLabel(language_, a.result, a.resultDetail))};
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column == kResult) item->setBackground(ResultColour(a.result));
      // The table takes ownership of the item and deletes it when it is replaced or cleared.
      table->setItem(row, column, item);
    }
  }
  // Each column as wide as its cells; the result's takes what is left.
  for (int column = 0; column < kResult; ++column) table->resizeColumnToContents(column);
}

std::optional<std::int64_t> HistoryTab::SelectedAttempt() const {
  // selectedRows() counts a row only when all its columns are selected, so the table has to select
  // by whole rows.
  const QModelIndexList rows = ui_->attemptsTable->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const auto row = static_cast<std::size_t>(rows.front().row());
  // attempts_ is replaced before the table is refilled. If a list of ten shrinks to three, a
  // selection on row 7 has no attempt behind it until then.
  if (row >= attempts_.size()) return std::nullopt;
  return attempts_[row].id;
}

void HistoryTab::UpdateButtons() {
  const bool chosen = SelectedAttempt().has_value();
  ui_->reportButton->setEnabled(chosen);
  ui_->visitReportButton->setEnabled(chosen);
  // Export depends on the reading, not on a selection; an empty but readable list can be exported.
  ui_->exportButton->setEnabled(readable_);
}

void HistoryTab::ShowStatus(const QString& text, bool trouble) {
  ui_->statusLabel->setText(text);
  // The empty style sheet takes away the red of an earlier failure.
  ui_->statusLabel->setStyleSheet(trouble ? QStringLiteral("color: #b00000;") : QString());
}

std::optional<std::filesystem::path> HistoryTab::OpenReport(bool visit) {
  const std::optional<std::int64_t> id = SelectedAttempt();
  // Activating the table can also lead here with no row selected; the status line is then left
  // alone.
  if (!id) return std::nullopt;
  const auto tr = [this](const Text& text) { return ToQString(Pick(text, language_)); };
  // Made at the first report and shared by later ones. The member is set only once the folder is
  // valid, so a failure is tried again at the next report.
  if (!reportFolder_) {
    auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ulvek-reports-XXXXXX"));
    if (!folder->isValid()) {
      ShowStatus(tr(t::kNoReportFolder), true);
      return std::nullopt;
    }
    reportFolder_ = std::move(folder);
  }
  const std::filesystem::path page = platform::Utf8Path(reportFolder_->path().toStdString()) /
                                     history::ServiceReportFileName(*id, visit);
  // The history is read again here by id, so an attempt that has gone from the file since the last
  // Reload ends as kNoSuchAttempt although its row is still listed.
  const history::ReportWriting written =
      history::WriteServiceReport(historyFile_, *id, visit, language_, page);
  switch (written.outcome) {
    case history::ReportOutcome::kCannotRead:
      ShowStatus(tr(ht::kCannotRead) + FromUtf8(written.detail), true);
      return std::nullopt;
    case history::ReportOutcome::kNoSuchAttempt:
      ShowStatus(tr(ht::kNoSuchAttempt) + QString::number(*id), true);
      return std::nullopt;
    case history::ReportOutcome::kCannotWrite:
      ShowStatus(tr(ht::kCannotWriteReport) + PathText(page), true);
      return std::nullopt;
    case history::ReportOutcome::kWritten:
      break;
  }
  // The page exists by now, so its path is returned even when nothing opens it; only the status
  // differs.
  if (openPage_(QUrl::fromLocalFile(PathText(page)))) {
    ShowStatus(tr(ht::kReportWritten) + PathText(page), false);
  } else {
    ShowStatus(tr(t::kNotOpened) + PathText(page), true);
  }
  return page;
}

bool HistoryTab::ExportCsv(const std::filesystem::path& path) {
  const auto tr = [this](const Text& text) { return ToQString(Pick(text, language_)); };
  const std::string csv = history::AttemptsCsv(attempts_);
  // Binary mode keeps the line ends exactly as AttemptsCsv made them, also on Windows.
  std::FILE* out = platform::OpenFile(path, "wb");
  bool written = out != nullptr && std::fwrite(csv.data(), 1, csv.size(), out) == csv.size();
  // fclose writes out what is still buffered, so a full disk may show up only here. It runs after
  // a short write as well, so the file is closed either way.
  if (out != nullptr && std::fclose(out) != 0) written = false;
  ShowStatus(tr(written ? t::kCsvWritten : t::kCannotWriteCsv) + PathText(path), !written);
  return written;
}

void HistoryTab::ChooseCsvFile() {
  const QString name =
      QFileDialog::getSaveFileName(this, ToQString(Pick(t::kCsvCaption, language_)),
                                   QDir::home().filePath(QStringLiteral("service-history.csv")),
                                   ToQString(Pick(t::kCsvFiles, language_)));
  // A cancelled dialog gives an empty name; the status line keeps its text.
  if (name.isEmpty()) return;
  ExportCsv(platform::Utf8Path(name.toStdString()));
}

}  // namespace ulvek
