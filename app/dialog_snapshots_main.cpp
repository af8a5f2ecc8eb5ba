// Renders the dialogs to PNG files, for the documentation.
//
//   ulvek-dialog-snapshots <deployment file> <output folder>
//       the login and main dialogs in both languages, as they open in the current folder (its
//       conn.ini and download/ decide what they show); never connects anywhere
//   ulvek-dialog-snapshots <deployment file> <output folder> <port zh> <port en>
//       a whole upgrade in each language against the simulated dispenser listening on
//       127.0.0.1:<port>, with the package of download/: the box that ends sending the version,
//       shown over the dialog, the status area while the activation reply is awaited, and the
//       dialog after the finished upgrade
//   ulvek-dialog-snapshots <deployment file> <output folder> --screen
//       the main dialog in both languages as it opens on the screen it runs on (for a small
//       laptop's screen: 1366 x 768 at 125 %), the whole screen pictured; fails when the window
//       or any of its controls is not wholly on the screen

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "settings/deploy_settings.h"
#include "settings/language.h"
#include "settings/settings_file.h"
#include "ui/dialog_common.h"
#include "ui/login_dialog.h"
#include "ui/main_dialog.h"
#include "ui/ui_texts.h"

namespace {

const char* const kSuffixes[] = {"zh", "en"};

bool Report(bool saved, const QString& path) {
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

void Settle() {
  // Let the windows reach the screen and lay themselves out before they are grabbed.
  for (int round = 0; round < 5; ++round) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

bool Save(QWidget& dialog, const QString& path) {
  dialog.show();
  Settle();
  const bool saved = dialog.grab().save(path, "PNG");
  dialog.hide();
  return Report(saved, path);
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return true;
}

template <typename Widget>
Widget* Control(QWidget* dialog, int id) {
  for (Widget* widget : dialog->findChildren<Widget*>()) {
    if (widget->property("controlId").toInt() == id) {
      return widget;
    }
  }
  return nullptr;
}

bool StaticShots(const ulvek::DeploySettings& deploy, const QDir& output) {
  bool allSaved = true;
  for (ulvek::Language language : {ulvek::kChinese, ulvek::kEnglish}) {
    ulvek::SettingsFile settings;
    settings.WriteInt(ulvek::settings_keys::kLanguageSection, ulvek::settings_keys::kLanguageType,
                      ulvek::LanguageNumber(language));
    const QString suffix = QString::fromLatin1(kSuffixes[ulvek::LanguageNumber(language)]);
    {
      CLogin login(deploy);
      allSaved &= Save(login, output.filePath(QStringLiteral("login_%1.png").arg(suffix)));
    }
    {
      CUlvekFtpToolDlg dialog(deploy);
      allSaved &= Save(dialog, output.filePath(QStringLiteral("main_%1.png").arg(suffix)));
    }
  }
  return allSaved;
}

// One upgrade through the dialog's buttons. Every box is closed as soon as it shows; the first one
// (sending the version ended) is pictured over the dialog first.
bool UpgradeShots(const ulvek::DeploySettings& deploy, const QDir& output, ulvek::Language language,
                  unsigned short port) {
  constexpr int kIp = 1000, kPort = 1001, kType = 1002, kConnect = 1006, kActivate = 1011,
                kSendVersion = 1024, kVersionList = 1023;
  g_language = language;
  const QString suffix = QString::fromLatin1(kSuffixes[ulvek::LanguageNumber(language)]);
  CUlvekFtpToolDlg dialog(deploy);
  dialog.move(0, 0);
  dialog.show();
  Settle();

  bool allSaved = true;
  int boxesSeen = 0;
  QTimer closer;
  closer.callOnTimeout([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      return;
    }
    if (boxesSeen++ == 0) {
      Settle();
      const QString path = output.filePath(QStringLiteral("message_%1.png").arg(suffix));
      const QPixmap screen =
          dialog.screen()->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height());
      allSaved &= Report(screen.save(path, "PNG"), path);
    }
    box->button(QMessageBox::Ok)->click();
  });
  closer.start(100);

  Control<QLineEdit>(&dialog, kIp)->setText(QStringLiteral("127.0.0.1"));
  Control<QLineEdit>(&dialog, kPort)->setText(QString::number(port));
  Control<QComboBox>(&dialog, kType)->setCurrentIndex(2);
  Control<QPushButton>(&dialog, kConnect)->click();
  auto* activate = Control<QPushButton>(&dialog, kActivate);
  if (!WaitUntil([&] { return activate->isEnabled(); }, 20000)) {
    std::fprintf(stderr, "snapshots: the dispenser on port %u was not reached\n", port);
    return false;
  }
  auto* versions = Control<QListWidget>(&dialog, kVersionList);
  if (versions->count() == 0) {
    std::fprintf(stderr, "snapshots: no package in download/\n");
    return false;
  }
  versions->setCurrentRow(0);
  Control<QPushButton>(&dialog, kSendVersion)->click();
  if (!WaitUntil([&] { return boxesSeen > 0; }, 60000)) {
    std::fprintf(stderr, "snapshots: sending the version did not end\n");
    return false;
  }
  activate->click();
  // The status area below the log while the monitor waits for the activation reply.
  auto* waiting = dialog.findChild<QLabel*>(QStringLiteral("waitStatus"));
  if (waiting == nullptr || !WaitUntil([&] { return waiting->isVisible(); }, 20000)) {
    std::fprintf(stderr, "snapshots: no status while waiting for the activation reply\n");
    return false;
  }
  Settle();
  const QString waitingPath = output.filePath(QStringLiteral("waiting_%1.png").arg(suffix));
  allSaved &= Report(dialog.grab().save(waitingPath, "PNG"), waitingPath);
  // The activation, the upgrade result, the automatic reset and its reply.
  if (!WaitUntil(
          [&] { return dialog.Session().Stage() == ulvek::UpgradeStage::kAwaitingActivationReply; },
          20000) ||
      !WaitUntil(
          [&] { return dialog.Session().Stage() == ulvek::UpgradeStage::kIdle && boxesSeen >= 2; },
          60000)) {
    std::fprintf(stderr, "snapshots: the upgrade did not finish\n");
    return false;
  }
  Settle();
  closer.stop();
  const QString path = output.filePath(QStringLiteral("upgrade_%1.png").arg(suffix));
  allSaved &= Report(dialog.grab().save(path, "PNG"), path);
  dialog.reject();
  return allSaved;
}

// The main dialog placed as the program places it; the whole screen is pictured.
bool ScreenShots(const ulvek::DeploySettings& deploy, const QDir& output) {
  bool allFit = true;
  for (ulvek::Language language : {ulvek::kChinese, ulvek::kEnglish}) {
    g_language = language;
    const QString suffix = QString::fromLatin1(kSuffixes[ulvek::LanguageNumber(language)]);
    CUlvekFtpToolDlg dialog(deploy);
    dialog.show();
    Settle();
    QScreen* screen = dialog.screen();
    const QRect available = screen->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    bool fits = available.contains(frame);
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
      if (!control->property("controlId").isValid()) continue;
      const QRect place(control->mapToGlobal(QPoint(0, 0)), control->size());
      if (!control->isVisible() || !available.contains(place)) {
        std::fprintf(stderr, "snapshots: control %d is not wholly on the screen\n",
                     control->property("controlId").toInt());
        fits = false;
      }
    }
    std::printf(
        "%s: screen %dx%d (free %dx%d) at %.0f %%, window %dx%d with its frame, dialog %dx%d%s\n",
        kSuffixes[ulvek::LanguageNumber(language)], screen->geometry().width(),
        screen->geometry().height(), available.width(), available.height(),
        screen->devicePixelRatio() * 100, frame.width(), frame.height(), dialog.width(),
        dialog.height(), fits ? "" : ": does not fit");
    const QString path = output.filePath(QStringLiteral("screen_%1.png").arg(suffix));
    fits &= Report(screen->grabWindow(0).save(path, "PNG"), path);
    allFit &= fits;
    dialog.reject();
  }
  return allFit;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(ulvek::ToQString(ulvek::ui_text::kAppName));
  QApplication::setQuitOnLastWindowClosed(false);
  const QStringList arguments = QApplication::arguments();
  const bool screenShots = arguments.size() == 4 && arguments.at(3) == QStringLiteral("--screen");
  if (arguments.size() != 3 && arguments.size() != 5 && !screenShots) {
    std::fprintf(stderr,
                 "usage: ulvek-dialog-snapshots <deployment file> <output folder> "
                 "[<port zh> <port en> | --screen]\n");
    return 2;
  }
  const ulvek::DeployLoadResult loaded = ulvek::LoadDeploySettings(arguments.at(1).toStdString());
  if (!loaded.settings) {
    std::fprintf(stderr, "%s\n", loaded.error.c_str());
    return 1;
  }
  const QDir output(arguments.at(2));
  if (!output.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(output.path()));
    return 1;
  }
  if (arguments.size() == 3) {
    return StaticShots(*loaded.settings, output) ? 0 : 1;
  }
  if (screenShots) {
    return ScreenShots(*loaded.settings, output) ? 0 : 1;
  }
  bool allSaved = true;
  for (ulvek::Language language : {ulvek::kChinese, ulvek::kEnglish}) {
    const unsigned short port = arguments.at(3 + ulvek::LanguageNumber(language)).toUShort();
    allSaved &= UpgradeShots(*loaded.settings, output, language, port);
  }
  return allSaved ? 0 : 1;
}
