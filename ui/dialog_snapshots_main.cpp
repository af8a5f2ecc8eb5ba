// Renders the login and main dialogs in both languages to PNG files, for the documentation.
// Runs in the current folder (its conn.ini and download/ decide what the dialogs show) and never
// connects anywhere.
//
//   ulvek-dialog-snapshots <deployment file> <output folder>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "settings/deploy_settings.h"
#include "settings/language.h"
#include "app/login_dialog.h"
#include "settings/settings_file.h"
#include "ui/dialog_common.h"
#include "ui/main_dialog.h"
#include "ui/ui_texts.h"

namespace {

bool Save(QWidget& dialog, const QString& path) {
  dialog.show();
  // Let the window reach the screen and lay itself out before it is grabbed.
  for (int round = 0; round < 5; ++round) {
    QApplication::processEvents();
  }
  const bool saved = dialog.grab().save(path, "PNG");
  dialog.hide();
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(ulvek::ToQString(ulvek::ui_text::kAppName));
  QApplication::setQuitOnLastWindowClosed(false);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() != 3) {
    std::fprintf(stderr, "usage: ulvek-dialog-snapshots <deployment file> <output folder>\n");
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

  bool allSaved = true;
  const char* suffixes[] = {"zh", "en"};
  for (int language : {ulvek::kChinese, ulvek::kEnglish}) {
    ulvek::SettingsFile settings;
    settings.WriteInt(ulvek::settings_keys::kLanguageSection, ulvek::settings_keys::kLanguageType,
                      language);
    const QString suffix = QString::fromLatin1(suffixes[language]);
    {
      CLogin login(*loaded.settings);
      allSaved &= Save(login, output.filePath(QStringLiteral("login_%1.png").arg(suffix)));
    }
    {
      CUlvekFtpToolDlg dialog(*loaded.settings);
      allSaved &= Save(dialog, output.filePath(QStringLiteral("main_%1.png").arg(suffix)));
    }
  }
  return allSaved ? 0 : 1;
}
