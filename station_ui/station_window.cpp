#include "station_ui/station_window.h"

#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "history/history_store.h"
#include "platform/utf8_path.h"
#include "station_ui/station_texts.h"
#include "ui/dialog_common.h"
#include "ui/dialog_fit.h"
#include "ui_station_window.h"

namespace ulvek {
namespace text = station_text;

namespace {

// Names in the download folder (files and folders alike), ordered without regard to letter case,
// as the dialog lists them.
QStringList ListPackages(const std::filesystem::path& folder) {
  QStringList names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.append(QString::fromStdString(platform::Utf8Name(entry->path().filename())));
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

}  // namespace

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
  ApplyTexts();
  FillPackageList();
}

StationWindow::~StationWindow() = default;

std::filesystem::path StationWindow::DefaultHistoryPath() { return history::kHistoryFileName; }

QWidget* StationWindow::HistoryPage() const { return ui_->historyPage; }

void StationWindow::ShowStartupNotices(const std::vector<std::string>& notices) {
  for (const std::string& notice : notices) AppendWindowLog(notice);
}

void StationWindow::AppendWindowLog(const std::string& line) {
  ui_->rowLog->appendPlainText(ToQString(line));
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
  ui_->packageCombo->addItems(ListPackages(common_.downloadFolder));
  ui_->packageCombo->setCurrentIndex(-1);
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
