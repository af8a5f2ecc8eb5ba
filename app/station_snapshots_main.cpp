// Renders the station window to PNG files, for the documentation and the Windows checks.
//
//   ulvek-station-snapshots <deployment file> <output folder>
//       the station window in both languages as it opens in the current folder with a station of
//       three loaded (station_<language>.png) and its history tab (station_history_<language>.png);
//       never connects anywhere
//   ulvek-station-snapshots <deployment file> <output folder> <zh port 1> <zh port 2>
//                                                             <en port 1> <en port 2>
//       in each language a station of two simulated dispensers listening on 127.0.0.1 at those
//       ports, upgraded with the package of download/ through the window's buttons: the window
//       while the rows wait for the dispensers (station_running_<language>.png), after the run
//       (station_done_<language>.png), and its history tab with the attempts the run wrote
//       (station_done_history_<language>.png). Fails unless both rows succeed.
// Past no login: it is no way into the program, and connects nowhere but to 127.0.0.1.

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "firmware/unpacker.h"
#include "platform/utf8_path.h"
#include "settings/deploy_settings.h"
#include "settings/language.h"
#include "station_ui/station_table_model.h"
#include "station_ui/station_window.h"
#include "ui/dialog_common.h"
#include "ui/ui_texts.h"

namespace {

const char* const kSuffixes[] = {"zh", "en"};

bool Report(bool saved, const QString& path) {
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  std::fflush(stdout);
  return saved;
}

void Settle() {
  // Let the window reach the screen and lay itself out before it is grabbed.
  for (int round = 0; round < 5; ++round) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return true;
}

bool Grab(QWidget& window, const QDir& output, const QString& name) {
  Settle();
  const QString path = output.filePath(name);
  return Report(window.grab().save(path, "PNG"), path);
}

ulvek::SessionOptions Common(const ulvek::DeploySettings& deploy) {
  ulvek::SessionOptions common;
  common.deploy = deploy;
  common.unpackerFolder = ulvek::DefaultUnpackerFolder();
  return common;
}

// Writes a station file into the current folder and opens it in the window.
bool OpenStation(ulvek::StationWindow& window, const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
  const QString refused = window.OpenStationFile(ulvek::platform::Utf8Path(name));
  if (!refused.isEmpty()) {
    std::fprintf(stderr, "station-snapshots: %s\n", qPrintable(refused));
    return false;
  }
  return true;
}

// The history tab, its latest attempt chosen.
void ShowHistoryTab(ulvek::StationWindow& window) {
  window.findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentWidget(window.HistoryPage());
  auto* attempts = window.findChild<QTableWidget*>(QStringLiteral("attemptsTable"));
  if (attempts != nullptr && attempts->rowCount() > 0) {
    attempts->selectRow(attempts->rowCount() - 1);
  }
}

bool StaticShots(const ulvek::DeploySettings& deploy, const QDir& output) {
  bool allSaved = true;
  for (const ulvek::Language language : {ulvek::kChinese, ulvek::kEnglish}) {
    g_language = language;
    const QString suffix = QString::fromLatin1(kSuffixes[ulvek::LanguageNumber(language)]);
    ulvek::StationWindow window(Common(deploy));
    if (!OpenStation(window, "north.ini",
                     "[Pump 1]\naddress = 192.168.1.21\ntype = 2\n\n"
                     "[Pump 2]\naddress = 192.168.1.22\ntype = 2\nreset = manual\n\n"
                     "[Pump 3]\naddress = 192.168.1.23\nport = 2121\ntype = 4\n"
                     "activate_at = 2026/12/24 23:00:00\n")) {
      return false;
    }
    if (auto* packages = window.findChild<QComboBox*>(QStringLiteral("packageCombo"))) {
      packages->setCurrentIndex(packages->count() > 0 ? 0 : -1);
    }
    window.show();
    allSaved &= Grab(window, output, QStringLiteral("station_%1.png").arg(suffix));
    ShowHistoryTab(window);
    allSaved &= Grab(window, output, QStringLiteral("station_history_%1.png").arg(suffix));
    window.hide();
  }
  return allSaved;
}

// A station of two upgraded through the window's buttons, pictured while it waits and after.
bool UpgradeShots(const ulvek::DeploySettings& deploy, const QDir& output, ulvek::Language language,
                  unsigned short first, unsigned short second) {
  using ulvek::RowPhase;
  g_language = language;
  const QString suffix = QString::fromLatin1(kSuffixes[ulvek::LanguageNumber(language)]);
  ulvek::StationWindow window(Common(deploy));
  window.SetPollPeriod(std::chrono::milliseconds(500));
  const std::string station =
      std::string("station-") + kSuffixes[ulvek::LanguageNumber(language)] + ".ini";
  if (!OpenStation(window, station,
                   "[Pump 1]\naddress = 127.0.0.1\nport = " + std::to_string(first) +
                       "\ntype = 2\n\n[Pump 2]\naddress = 127.0.0.1\nport = " +
                       std::to_string(second) + "\ntype = 2\n")) {
    return false;
  }
  auto* packages = window.findChild<QComboBox*>(QStringLiteral("packageCombo"));
  if (packages == nullptr || packages->count() == 0) {
    std::fprintf(stderr, "station-snapshots: no package in download/\n");
    return false;
  }
  packages->setCurrentIndex(0);
  window.show();
  Settle();
  window.findChild<QPushButton*>(QStringLiteral("upgradeAllButton"))->click();
  if (!window.Running()) {
    std::fprintf(stderr, "station-snapshots: the run did not start\n");
    return false;
  }
  const ulvek::StationTableModel& model = window.Model();
  bool allSaved = true;
  // Pictured once every row waits for its dispenser's reply.
  if (WaitUntil(
          [&] {
            return !window.Running() ||
                   (!model.State(0).waiting.isEmpty() && !model.State(1).waiting.isEmpty());
          },
          120000) &&
      window.Running()) {
    allSaved &= Grab(window, output, QStringLiteral("station_running_%1.png").arg(suffix));
  }
  if (!WaitUntil([&] { return !window.Running(); }, 300000)) {
    std::fprintf(stderr, "station-snapshots: the station run did not end\n");
    return false;
  }
  allSaved &= Grab(window, output, QStringLiteral("station_done_%1.png").arg(suffix));
  bool succeeded = true;
  for (int row = 0; row < 2; ++row) {
    const ulvek::RowState& state = model.State(row);
    std::printf("%s row %d: %s\n", kSuffixes[ulvek::LanguageNumber(language)], row + 1,
                state.result.toUtf8().constData());
    succeeded &= state.phase == RowPhase::kSucceeded;
  }
  ShowHistoryTab(window);
  allSaved &= Grab(window, output, QStringLiteral("station_done_history_%1.png").arg(suffix));
  window.hide();
  if (!succeeded) std::fprintf(stderr, "station-snapshots: not every row succeeded\n");
  return allSaved && succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(ulvek::ToQString(ulvek::ui_text::kAppName));
  QApplication::setQuitOnLastWindowClosed(false);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() != 3 && arguments.size() != 7) {
    std::fprintf(stderr,
                 "usage: ulvek-station-snapshots <deployment file> <output folder> "
                 "[<zh port 1> <zh port 2> <en port 1> <en port 2>]\n");
    return 2;
  }
  const ulvek::DeployLoadResult loaded =
      ulvek::LoadDeploySettings(ulvek::platform::Utf8Path(arguments.at(1).toStdString()));
  if (!loaded.settings) {
    std::fprintf(stderr, "%s\n", loaded.error.c_str());
    return 1;
  }
  const QDir output(arguments.at(2));
  if (!output.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(output.path()));
    return 1;
  }
  if (arguments.size() == 3) return StaticShots(*loaded.settings, output) ? 0 : 1;
  bool allDone = true;
  for (const ulvek::Language language : {ulvek::kChinese, ulvek::kEnglish}) {
    const auto first = arguments.at(3 + 2 * ulvek::LanguageNumber(language)).toUShort();
    const auto second = arguments.at(4 + 2 * ulvek::LanguageNumber(language)).toUShort();
    allDone &= UpgradeShots(*loaded.settings, output, language, first, second);
  }
  return allDone ? 0 : 1;
}
