// Drives one whole upgrade through the main dialog's controls, as an operator would, and prints
// what the operator saw: every line of the operation log and every message box, in order. It
// knows the dialog only by its controls, so a run before and after a change inside the program
// can be compared (scripts/upgrade-transcript.py).
//
//   ulvek-dialog-upgrade <deployment file> --port N --type N --language zh|en --package NAME
//                        --simulator-log FILE --until TEXT [--manual-reset TEXT]
//                        [--activate-at "yyyy/MM/dd HH:mm:ss"]
//
// It runs in the current folder (its download/ holds the package) without the login dialog, and
// connects only to 127.0.0.1:N. Connect; once the simulator's log FILE (its standard error) shows
// the reply monitor settled (two listings with no change of folder between them: its walk to the
// transfer folder is over), send the version; then activate; with --manual-reset, RESET once the
// log shows TEXT; the run ends when the log shows the --until text and no reply is awaited. Output:
// "LOG <line>" and "BOX <title> | <text>" lines on standard output. Exit status 0, or 1 when a step
// did not come within its time limit (what was seen so far is printed).

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>

#include "settings/deploy_settings.h"
#include "settings/language.h"
#include "ui/main_dialog.h"

namespace {

// The controls' identifiers (their "controlId" property), as the form gives them.
constexpr int kIp = 1000, kPort = 1001, kType = 1002, kLog = 1005, kConnect = 1006,
              kActivationTime = 1010, kActivate = 1011, kReset = 1014, kActivationType = 1017,
              kResetType = 1018, kVersionList = 1023, kSendVersion = 1024;

constexpr int kStepLimitMs = 120000;  // a step far slower than this has gone wrong

struct Arguments {
  QString deployFile;
  unsigned short port = 0;
  int type = -1;
  std::optional<ulvek::Language> language;
  QString package;
  QString until;
  QString simulatorLog;
  std::optional<QString> manualResetAfter;
  std::optional<QDateTime> activateAt;
};

std::optional<Arguments> Parse(const QStringList& arguments) {
  if (arguments.size() < 2) return std::nullopt;
  Arguments parsed;
  parsed.deployFile = arguments.at(1);
  for (qsizetype i = 2; i + 1 < arguments.size(); i += 2) {
    const QString& name = arguments.at(i);
    const QString& value = arguments.at(i + 1);
    if (name == QStringLiteral("--port")) {
      parsed.port = value.toUShort();
    } else if (name == QStringLiteral("--type")) {
      bool ok = false;
      parsed.type = value.toInt(&ok);
      if (!ok) return std::nullopt;
    } else if (name == QStringLiteral("--language")) {
      if (value == QStringLiteral("zh")) parsed.language = ulvek::kChinese;
      if (value == QStringLiteral("en")) parsed.language = ulvek::kEnglish;
    } else if (name == QStringLiteral("--package")) {
      parsed.package = value;
    } else if (name == QStringLiteral("--simulator-log")) {
      parsed.simulatorLog = value;
    } else if (name == QStringLiteral("--until")) {
      parsed.until = value;
    } else if (name == QStringLiteral("--manual-reset")) {
      parsed.manualResetAfter = value;
    } else if (name == QStringLiteral("--activate-at")) {
      parsed.activateAt = QDateTime::fromString(value, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
      if (!parsed.activateAt->isValid()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (arguments.size() % 2 != 0 || parsed.port == 0 || parsed.type < 0 || !parsed.language ||
      parsed.package.isEmpty() || parsed.until.isEmpty() || parsed.simulatorLog.isEmpty()) {
    return std::nullopt;
  }
  return parsed;
}

// The simulator's log shows two listings in a row without a change of folder: the reply monitor
// has ended its walk to the transfer folder and now polls there. An operator who sent the version
// earlier would have it land where the walk happened to be.
bool MonitorSettled(const QString& simulatorLog) {
  static const QRegularExpression twoListings(
      QStringLiteral("CMD (MLSD|LIST)[^\\n]*\\n(CMD (EPRT|PORT|TYPE)[^\\n]*\\n)*CMD (MLSD|LIST)"));
  QFile file(simulatorLog);
  return file.open(QIODevice::ReadOnly) &&
         twoListings.match(QString::fromUtf8(file.readAll())).hasMatch();
}

template <typename Widget>
Widget* Control(QWidget* dialog, int id) {
  for (Widget* widget : dialog->findChildren<Widget*>()) {
    if (widget->property("controlId").toInt() == id) return widget;
  }
  return nullptr;
}

// Takes in what the dialog shows: message boxes are noted, with the number of log lines before
// them, and closed with their first button as soon as they show.
class Witness {
 public:
  explicit Witness(QPlainTextEdit* log) : log_(log) {
    closer_.callOnTimeout([this] { CloseBox(); });
    closer_.start(20);
  }

  bool WaitUntil(const char* what, const std::function<bool()>& condition) {
    QDeadlineTimer deadline(kStepLimitMs);
    while (!condition()) {
      if (deadline.hasExpired()) {
        std::fprintf(stderr, "ulvek-dialog-upgrade: %s did not come\n", what);
        return false;
      }
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(5);
    }
    return true;
  }

  bool LogShows(const QString& text) const { return log_->toPlainText().contains(text); }
  int BoxesSeen() const { return static_cast<int>(boxes_.size()); }

  void Print() const {
    const QStringList lines = log_->toPlainText().split(QLatin1Char('\n'));
    qsizetype box = 0;
    for (qsizetype line = 0; line <= lines.size(); ++line) {
      for (; box < boxes_.size() && boxes_.at(box).linesBefore <= line; ++box) {
        std::printf("BOX %s | %s\n", qPrintable(boxes_.at(box).title),
                    qPrintable(boxes_.at(box).text));
      }
      if (line < lines.size() && !(line == lines.size() - 1 && lines.at(line).isEmpty())) {
        std::printf("LOG %s\n", qPrintable(lines.at(line)));
      }
    }
  }

 private:
  struct Box {
    QString title;
    QString text;
    qsizetype linesBefore;
  };

  void CloseBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box == lastClosed_) return;
    const QString logText = log_->toPlainText();
    boxes_.push_back({box->windowTitle(), box->text(), logText.count(QLatin1Char('\n'))});
    lastClosed_ = box;
    const QList<QAbstractButton*> buttons = box->buttons();
    if (!buttons.isEmpty()) buttons.first()->click();
  }

  QPlainTextEdit* log_;
  QTimer closer_;
  QList<Box> boxes_;
  QMessageBox* lastClosed_ = nullptr;
};

bool Upgrade(CUlvekFtpToolDlg& dialog, const Arguments& arguments, Witness& witness) {
  Control<QLineEdit>(&dialog, kIp)->setText(QStringLiteral("127.0.0.1"));
  Control<QLineEdit>(&dialog, kPort)->setText(QString::number(arguments.port));
  Control<QComboBox>(&dialog, kType)->setCurrentIndex(arguments.type);
  Control<QComboBox>(&dialog, kResetType)->setCurrentIndex(arguments.manualResetAfter ? 1 : 0);
  if (arguments.activateAt) {
    Control<QComboBox>(&dialog, kActivationType)->setCurrentIndex(1);
    Control<QDateTimeEdit>(&dialog, kActivationTime)->setDateTime(*arguments.activateAt);
  }
  auto* activate = Control<QPushButton>(&dialog, kActivate);
  auto* sendVersion = Control<QPushButton>(&dialog, kSendVersion);
  Control<QPushButton>(&dialog, kConnect)->click();
  if (!witness.WaitUntil("the transfer folder", [&] { return activate->isEnabled(); }) ||
      !witness.WaitUntil("the reply monitor's walk",
                         [&] { return MonitorSettled(arguments.simulatorLog); })) {
    return false;
  }
  auto* versions = Control<QListWidget>(&dialog, kVersionList);
  const QList<QListWidgetItem*> found = versions->findItems(arguments.package, Qt::MatchExactly);
  if (found.isEmpty()) {
    std::fprintf(stderr, "ulvek-dialog-upgrade: %s is not in download/\n",
                 qPrintable(arguments.package));
    return false;
  }
  versions->setCurrentItem(found.first());
  const int boxesBefore = witness.BoxesSeen();
  if (!witness.WaitUntil("the send button", [&] { return sendVersion->isEnabled(); })) {
    return false;
  }
  sendVersion->click();
  if (!witness.WaitUntil("the end of sending", [&] { return witness.BoxesSeen() > boxesBefore; }) ||
      !witness.WaitUntil("the activate button", [&] { return activate->isEnabled(); })) {
    return false;
  }
  activate->click();
  if (arguments.manualResetAfter) {
    auto* reset = Control<QPushButton>(&dialog, kReset);
    if (!witness.WaitUntil("the call for a manual reset",
                           [&] { return witness.LogShows(*arguments.manualResetAfter); }) ||
        !witness.WaitUntil("the reset button", [&] { return reset->isEnabled(); })) {
      return false;
    }
    reset->click();
  }
  auto* waiting = dialog.findChild<QLabel*>(QStringLiteral("waitStatus"));
  return witness.WaitUntil("the end of the upgrade", [&] {
    return witness.LogShows(arguments.until) && (waiting == nullptr || !waiting->isVisible());
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const std::optional<Arguments> arguments = Parse(QApplication::arguments());
  if (!arguments) {
    std::fprintf(stderr,
                 "usage: ulvek-dialog-upgrade <deployment file> --port N --type N --language zh|en "
                 "--package NAME --simulator-log FILE --until TEXT [--manual-reset TEXT] "
                 "[--activate-at "
                 "\"yyyy/MM/dd HH:mm:ss\"]\n");
    return 2;
  }
  const ulvek::DeployLoadResult loaded =
      ulvek::LoadDeploySettings(arguments->deployFile.toStdString());
  if (!loaded.settings) {
    std::fprintf(stderr, "%s\n", loaded.error.c_str());
    return 1;
  }
  g_language = *arguments->language;
  CUlvekFtpToolDlg dialog(*loaded.settings);
  dialog.show();
  Witness witness(Control<QPlainTextEdit>(&dialog, kLog));
  const bool finished = Upgrade(dialog, *arguments, witness);
  dialog.reject();
  witness.Print();
  return finished ? 0 : 1;
}
