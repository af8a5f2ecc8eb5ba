#include "station_ui/station_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLocale>
#include <QMetaObject>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <algorithm>
#include <set>

#include "history/history_store.h"
#include "history/history_texts.h"
#include "platform/local_time.h"
#include "platform/utf8_path.h"
#include "session/dispenser_type.h"
#include "settings/settings_file.h"
#include "station/station_run.h"
#include "station/station_table.h"
#include "station_ui/history_tab.h"
#include "station_ui/station_cell_delegate.h"
#include "station_ui/station_front_end.h"
#include "station_ui/station_table_model.h"
#include "station_ui/station_texts.h"
#include "ui/dialog_common.h"
#include "ui/dialog_fit.h"
#include "ui/version_folder.h"
#include "ui_station_window.h"

namespace ulvek {
namespace text = station_text;

namespace {

// conn.ini's dispenser type, for the rows that leave theirs open; -1 (no type, no login tried)
// when conn.ini holds none the list has.
int StoredTypeIndex() {
  const unsigned stored =
      SettingsFile().ReadInt(settings_keys::kServerSection, settings_keys::kType, 0);
  return IsDispenserTypeIndex(stored) ? static_cast<int>(stored) : -1;
}

}  // namespace

// One run of the window: the rows it drives, in the run's order, and what it needs while it lasts.
struct StationWindow::ActiveRun {
  std::vector<int> rows;
  std::vector<bool> manualReset;  // per dispenser: its reset waits for the operator
  bool resetOnly = false;
  station::PrivateRunFolder folder;
  std::unique_ptr<StationFrontEnd> frontEnd;
  std::unique_ptr<station::StationRun> run;  // goes first: it reports to the front end

  ~ActiveRun() {
    run.reset();
    frontEnd.reset();
  }
  // The run's index of table row `row`; none when the run does not drive it.
  std::optional<std::size_t> IndexOf(int row) const {
    const auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) return std::nullopt;
    return static_cast<std::size_t>(at - rows.begin());
  }
};

StationWindow::StationWindow(SessionOptions common, std::filesystem::path historyPath,
                             QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::StationWindow>()),
      common_(std::move(common)),
      historyPath_(std::move(historyPath)) {
  common_.language = g_language;
  ui_->setupUi(this);
  designSize_ = size();
  setWindowFlags(Qt::Window);
  setWindowIcon(ApplicationIcon());
  UseQtTexts(g_language);
  setLocale(g_language == kEnglish ? QLocale(QLocale::English, QLocale::UnitedStates)
                                   : QLocale(QLocale::Chinese, QLocale::China));

  model_ = new StationTableModel(this);
  ui_->stationTable->setModel(model_);
  ui_->stationTable->setItemDelegate(new StationCellDelegate(
      *model_, [this](const QString& reason) { ui_->cellStatus->setText(reason); }, this));
  ui_->stationTable->setEditTriggers(QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed);
  ui_->stationTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  ui_->stationTable->horizontalHeader()->setStretchLastSection(true);
  FitColumns();
  // The table takes most of the width; the log beside it keeps a readable column.
  ui_->splitter->setStretchFactor(0, 3);
  ui_->splitter->setStretchFactor(1, 1);

  // The history's trouble (cannot be written, an earlier attempt never ended) goes to the
  // window's log, from whichever thread it is found on.
  const std::string historyName = platform::Utf8Name(historyPath_);
  history_ = std::make_unique<history::HistoryStore>(
      historyPath_, [this, historyName](const history::HistoryNotice& notice) {
        const std::string line = history::texts::NoticeLine(g_language, historyName, notice);
        QMetaObject::invokeMethod(
            this, [this, line] { AppendWindowLog(line); }, Qt::QueuedConnection);
      });

  ApplyTexts();
  FillPackageList();
  ConnectHandlers();
  UpdateButtons();
  history_->Writable();  // its trouble is said now, before any run

  // The history tab reads what the runs write, again each time it is shown.
  auto* historyTab = new HistoryTab(g_language, historyPath_, ui_->historyPage);
  ui_->historyPage->layout()->addWidget(historyTab);
  connect(ui_->tabs, &QTabWidget::currentChanged, historyTab, [this, historyTab](int index) {
    if (ui_->tabs->widget(index) == ui_->historyPage) historyTab->Reload();
  });
}

StationWindow::~StationWindow() {
  for (auto& active : runs_) active->run->StopAll();
  runs_.clear();
  history_->Finish();
}

std::filesystem::path StationWindow::DefaultHistoryPath() { return history::kHistoryFileName; }

QWidget* StationWindow::HistoryPage() const { return ui_->historyPage; }

void StationWindow::ShowStartupNotices(const std::vector<std::string>& notices) {
  for (const std::string& notice : notices) AppendWindowLog(notice);
}

void StationWindow::AppendWindowLog(const std::string& line) {
  windowLog_.append(ToQString(line));
  if (shownLogRow_ < 0) ui_->rowLog->appendPlainText(ToQString(line));
}

void StationWindow::ApplyTexts() {
  setWindowTitle(Tr(text::kWindowCaption) + QStringLiteral(ULVEK_VERSION_TEXT));
  ui_->tabs->setTabText(ui_->tabs->indexOf(ui_->stationPage), Tr(text::kStationTab));
  ui_->tabs->setTabText(ui_->tabs->indexOf(ui_->historyPage), Tr(text::kHistoryTab));
  ui_->openButton->setText(Tr(text::kOpenButton));
  ui_->saveButton->setText(Tr(text::kSaveButton));
  ui_->addButton->setText(Tr(text::kAddButton));
  ui_->removeButton->setText(Tr(text::kRemoveButton));
  ui_->packageLabel->setText(Tr(text::kPackageLabel));
  ui_->atOnceLabel->setText(Tr(text::kAtOnceLabel));
  ui_->atOnceSpin->setSpecialValueText(Tr(text::kAtOnceAll));
  ui_->atOnceSpin->setMaximum(static_cast<int>(station::kMostAtOnce));
  ui_->upgradeAllButton->setText(Tr(text::kUpgradeAllButton));
  ui_->upgradeSelectedButton->setText(Tr(text::kUpgradeSelectedButton));
  ui_->stopButton->setText(Tr(text::kStopButton));
  ui_->stopAllButton->setText(Tr(text::kStopAllButton));
  ui_->resetButton->setText(Tr(text::kResetButton));
  ui_->logLabel->setText(Tr(text::kLogLabel));
  ui_->exitButton->setText(Tr(text::kExitButton));
}

void StationWindow::FillPackageList() {
  ui_->packageCombo->clear();
  ui_->packageCombo->addItems(ListVersionFolder(common_.downloadFolder));
  ui_->packageCombo->setCurrentIndex(-1);
}

void StationWindow::ConnectHandlers() {
  connect(ui_->openButton, &QPushButton::clicked, this, &StationWindow::OnOpen);
  connect(ui_->saveButton, &QPushButton::clicked, this, &StationWindow::OnSave);
  connect(ui_->addButton, &QPushButton::clicked, this, &StationWindow::OnAdd);
  connect(ui_->removeButton, &QPushButton::clicked, this, &StationWindow::OnRemove);
  connect(ui_->upgradeAllButton, &QPushButton::clicked, this, &StationWindow::OnUpgradeAll);
  connect(ui_->upgradeSelectedButton, &QPushButton::clicked, this,
          &StationWindow::OnUpgradeSelected);
  connect(ui_->stopButton, &QPushButton::clicked, this, &StationWindow::OnStop);
  connect(ui_->stopAllButton, &QPushButton::clicked, this, &StationWindow::OnStopAll);
  connect(ui_->resetButton, &QPushButton::clicked, this, &StationWindow::OnReset);
  connect(ui_->exitButton, &QPushButton::clicked, this, &QWidget::close);
  connect(ui_->stationTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { OnCurrentRowChanged(current); });
  connect(ui_->stationTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateButtons(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateButtons(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateButtons(); });
  // The file actions by their usual keys too; Delete removes the selected rows from the table.
  auto* openKey = new QShortcut(QKeySequence::Open, this);
  connect(openKey, &QShortcut::activated, this, &StationWindow::OnOpen);
  auto* saveKey = new QShortcut(QKeySequence::Save, this);
  connect(saveKey, &QShortcut::activated, this, &StationWindow::OnSave);
  auto* insertKey = new QShortcut(QKeySequence(Qt::Key_Insert), ui_->stationTable);
  insertKey->setContext(Qt::WidgetShortcut);
  connect(insertKey, &QShortcut::activated, this, &StationWindow::OnAdd);
  auto* deleteKey = new QShortcut(QKeySequence::Delete, ui_->stationTable);
  deleteKey->setContext(Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, &StationWindow::OnRemove);
}

QString StationWindow::OpenStationFile(const std::filesystem::path& path) {
  if (Running()) return Tr(text::kRunBusy);
  QString error = model_->Load(path);
  if (error.isEmpty()) {
    stationFileName_ = platform::Utf8Name(path.filename());
    FitColumns();
    ui_->cellStatus->clear();
    ShowLogOf(-1);
  }
  return error;
}

QString StationWindow::SaveStationFile(const std::filesystem::path& path) {
  const std::string error = model_->table().Save(path);
  if (!error.empty()) return ToQString(error);
  stationFileName_ = platform::Utf8Name(path.filename());
  return {};
}

void StationWindow::OnOpen() {
  const QString chosen = QFileDialog::getOpenFileName(this, Tr(text::kOpenButton).remove('&'),
                                                      QString(), Tr(text::kStationFileFilter));
  if (chosen.isEmpty()) return;
  if (const QString error = OpenStationFile(platform::Utf8Path(chosen.toStdString()));
      !error.isEmpty()) {
    Tell(error);
  }
}

void StationWindow::OnSave() {
  // A table the command line would refuse is never written.
  if (const std::string refused = model_->table().Refused(); !refused.empty()) {
    Tell(ToQString(refused));
    return;
  }
  const QString chosen =
      QFileDialog::getSaveFileName(this, Tr(text::kSaveButton).remove('&'),
                                   ToQString(stationFileName_), Tr(text::kStationFileFilter));
  if (chosen.isEmpty()) return;
  if (const QString error = SaveStationFile(platform::Utf8Path(chosen.toStdString()));
      !error.isEmpty()) {
    Tell(error);
  }
}

void StationWindow::OnAdd() {
  const int row = model_->AddRow();
  const QModelIndex address = model_->index(row, StationTableModel::kAddress);
  ui_->stationTable->setCurrentIndex(address);
  ui_->stationTable->setFocus();
  ui_->stationTable->edit(address);
}

void StationWindow::OnRemove() {
  // The runs know their dispensers by their rows: the rows keep their places while any runs.
  if (Running()) return;
  std::vector<int> rows = SelectedRows();
  // From the bottom, so that the rows above keep their numbers.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) model_->RemoveRow(row);
  ShowLogOf(ui_->stationTable->currentIndex().isValid() ? ui_->stationTable->currentIndex().row()
                                                        : -1);
}

void StationWindow::OnUpgradeAll() {
  std::vector<int> rows;
  for (int row = 0; row < model_->rowCount(); ++row) rows.push_back(row);
  StartRun(std::move(rows), false);
}

void StationWindow::OnUpgradeSelected() { StartRun(SelectedRows(), false); }

void StationWindow::OnReset() {
  std::vector<int> rows;
  for (int row : SelectedRows()) {
    if (model_->State(row).resetOffered) rows.push_back(row);
  }
  StartRun(std::move(rows), true);
}

void StationWindow::OnStop() {
  for (int row : SelectedRows()) {
    for (auto& active : runs_) {
      if (const auto index = active->IndexOf(row)) active->run->Stop(*index);
    }
  }
}

void StationWindow::OnStopAll() {
  for (auto& active : runs_) active->run->StopAll();
}

std::vector<int> StationWindow::SelectedRows() const {
  std::set<int> rows;
  for (const QModelIndex& index : ui_->stationTable->selectionModel()->selectedIndexes()) {
    rows.insert(index.row());
  }
  if (rows.empty() && ui_->stationTable->currentIndex().isValid()) {
    rows.insert(ui_->stationTable->currentIndex().row());
  }
  return {rows.begin(), rows.end()};
}

bool StationWindow::Running() const { return !runs_.empty(); }

bool StationWindow::StartRun(std::vector<int> rows, bool resetOnly) {
  if (model_->rowCount() == 0) {
    Tell(Tr(text::kNoRows));
    return false;
  }
  // A row that a run drives already stays with it.
  std::erase_if(rows, [this](int row) { return model_->State(row).busy(); });
  if (rows.empty()) {
    Tell(Tr(Running() ? text::kRunBusy : text::kNoSelection));
    return false;
  }
  for (int row : rows) {
    for (int column = 0; column < StationTableModel::kStage; ++column) {
      if (const QString refused = model_->Refused(model_->index(row, column)); !refused.isEmpty()) {
        ui_->stationTable->setCurrentIndex(model_->index(row, column));
        Tell(refused);
        return false;
      }
    }
  }
  const QString package = ui_->packageCombo->currentText();
  if (!resetOnly && package.isEmpty()) {
    Tell(Tr(text::kNoPackage));
    return false;
  }

  auto active = std::make_unique<ActiveRun>();
  if (active->folder.path().empty()) {
    Tell(Tr(text::kNoRunFolder));
    return false;
  }
  station::RunDefaults defaults;
  defaults.typeIndex = StoredTypeIndex();
  defaults.packageName = package.toStdString();
  defaults.activationNow =
      platform::LocalTimeText(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S");
  defaults.pollPeriod = pollPeriod_;
  defaults.history = history_.get();
  defaults.frontEnd = kFrontEndName;
  defaults.station = stationFileName_;
  defaults.resetOnly = resetOnly;
  std::vector<station::DispenserPlan> plans;
  for (int row : rows) {
    plans.push_back(
        station::PlanOf(model_->table().Dispenser(static_cast<std::size_t>(row)), defaults));
    active->manualReset.push_back(plans.back().resetMode == ResetMode::kManual);
  }
  active->rows = rows;
  active->resetOnly = resetOnly;

  ActiveRun* run = active.get();
  active->frontEnd = std::make_unique<StationFrontEnd>(
      rows.size(), g_language,
      [this, run](std::vector<std::pair<std::size_t, RowNews>> news) {
        TakeNews(*run, std::move(news));
      },
      [this, run] {
        // Not from inside the front end's own delivery: the run goes once it has returned.
        QMetaObject::invokeMethod(
            this, [this, run] { EndRun(run); }, Qt::QueuedConnection);
      });
  SessionOptions common = common_;
  common.localFolder = active->folder.path();
  active->run = std::make_unique<station::StationRun>(
      std::move(plans), std::move(common), station::RunLimits{}, *active->frontEnd,
      static_cast<std::size_t>(ui_->atOnceSpin->value()));
  for (int row : rows) {
    model_->OfferReset(row, false);
    model_->SetPhase(row, RowPhase::kQueued);
  }
  runs_.push_back(std::move(active));
  run->run->Start();
  UpdateButtons();
  return true;
}

// The news are taken apart and moved on through the structured binding below, which clang-tidy 14
// does not count as a change.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void StationWindow::TakeNews(ActiveRun& run, std::vector<std::pair<std::size_t, RowNews>> news) {
  for (auto& [index, each] : news) {
    if (index >= run.rows.size()) continue;
    const int row = run.rows[index];
    const qsizetype before = model_->State(row).log.size();
    const bool finished = each.outcome.has_value();
    // A manual reset waits for the operator once the upgrade is in: here for the Reset button.
    const bool offerReset =
        finished && each.outcome->succeeded() && !run.resetOnly && run.manualReset[index];
    if (offerReset) each.outcome->text = Pick(text::kUpgradedResetOffered, g_language);
    model_->Apply(row, std::move(each), g_language);
    if (finished) model_->OfferReset(row, offerReset);
    if (row == shownLogRow_) {
      const QStringList& log = model_->State(row).log;
      for (qsizetype line = before; line < log.size(); ++line) {
        ui_->rowLog->appendPlainText(log[line]);
      }
    }
  }
}

void StationWindow::EndRun(ActiveRun* run) {
  const auto at = std::find_if(runs_.begin(), runs_.end(),
                               [run](const auto& active) { return active.get() == run; });
  if (at == runs_.end()) return;
  // Every dispenser is done: this waits only for the threads to return.
  runs_.erase(at);
  UpdateButtons();
}

void StationWindow::OnCurrentRowChanged(const QModelIndex& current) {
  ShowLogOf(current.isValid() ? current.row() : -1);
  ui_->cellStatus->setText(model_->Refused(current));
}

void StationWindow::FitColumns() {
  // The station file's values as wide as they are; the live columns at a width that keeps them in
  // view, the wait taking the rest (their whole text is in their tooltips).
  for (int column = 0; column < StationTableModel::kStage; ++column) {
    ui_->stationTable->resizeColumnToContents(column);
  }
  // Measured on a digit: a font with Chinese glyphs gives an average width near theirs, which
  // made these columns twice as wide under a Chinese Windows.
  const int live = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 15;
  for (int column = StationTableModel::kStage; column < StationTableModel::kWaiting; ++column) {
    ui_->stationTable->setColumnWidth(column, live);
  }
}

void StationWindow::ShowLogOf(int row) {
  if (row >= model_->rowCount()) row = -1;
  shownLogRow_ = row;
  const QStringList& lines = row < 0 ? windowLog_ : model_->State(row).log;
  ui_->rowLog->setPlainText(lines.join(QLatin1Char('\n')));
  ui_->rowLog->moveCursor(QTextCursor::End);
}

void StationWindow::UpdateButtons() {
  const std::vector<int> selected = SelectedRows();
  bool anyBusy = false;
  bool anyIdle = false;
  bool anyReset = false;
  for (int row : selected) {
    const RowState& state = model_->State(row);
    (state.busy() ? anyBusy : anyIdle) = true;
    anyReset = anyReset || state.resetOffered;
  }
  ui_->openButton->setEnabled(!Running());
  ui_->removeButton->setEnabled(anyIdle && !Running());
  ui_->upgradeSelectedButton->setEnabled(anyIdle);
  ui_->upgradeAllButton->setEnabled(model_->rowCount() > 0);
  ui_->stopButton->setEnabled(anyBusy);
  ui_->stopAllButton->setEnabled(Running());
  ui_->resetButton->setEnabled(anyReset);
}

void StationWindow::Tell(const QString& text) {
  ui_->cellStatus->setText(text);
  OpenMessageBox(this, text);
}

void StationWindow::closeEvent(QCloseEvent* event) {
  // Stopped as an interrupt: every row says what was already stored on its dispenser.
  OnStopAll();
  runs_.clear();
  QWidget::closeEvent(event);
}

void StationWindow::setVisible(bool visible) {
  if (visible && !placedOnScreen_) {
    placedOnScreen_ = true;
    // The form's size where the screen has room for it and the window's frame, less where it has
    // not (a 1366 x 768 laptop at 125 %).
    create();
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    if (const QScreen* where = screen(); where != nullptr) {
      const QRect fitted =
          FittedWindowGeometry(designSize_, minimumSizeHint(), frame, where->availableGeometry());
      if (testAttribute(Qt::WA_Moved)) {
        resize(fitted.size());
      } else {
        setGeometry(fitted);
      }
    }
  }
  QWidget::setVisible(visible);
}

}  // namespace ulvek
