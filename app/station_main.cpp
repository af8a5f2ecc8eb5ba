// ulvek-station: the whole station from a window. The same login dialog and operator account as
// the dialog program, then the station window until it is closed.
#include <QApplication>
#include <memory>

#include "firmware/unpacker.h"
#include "session/startup_checks.h"
#include "settings/deploy_settings.h"
#include "settings/settings_file.h"
#include "station_ui/station_window.h"
#include "ui/dialog_common.h"
#include "ui/login_dialog.h"
#include "ui/ui_texts.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(ulvek::ToQString(ulvek::ui_text::kAppName));
  application.setWindowIcon(ulvek::ApplicationIcon());
  // The login closes before the window opens; that must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  // Before the login has fixed the language, a problem with the deployment file is told in the
  // one conn.ini names, as the login would open in it.
  const std::filesystem::path deployPath = ulvek::DefaultDeployPath();
  const ulvek::DeployLoadResult loaded =
      ulvek::LoadDeploySettings(deployPath, ulvek::StoredLanguage(ulvek::SettingsFile()));
  if (!loaded.settings) {
    ulvek::ShowMessageBox(nullptr, ulvek::ToQString(loaded.error));
    return 1;
  }

  bool loggedIn = false;
  {
    CLogin login(*loaded.settings);
    login.exec();
    loggedIn = login.LoggedIn();
  }
  if (!loggedIn) return 0;

  ulvek::SessionOptions common;
  common.deploy = *loaded.settings;
  common.unpackerFolder = ulvek::DefaultUnpackerFolder();
  ulvek::StationWindow window(std::move(common));
  // Leftovers of earlier runs go, and an open deployment file is named, once at start.
  window.ShowStartupNotices(ulvek::StartupNotices(deployPath, g_language));
  QApplication::setQuitOnLastWindowClosed(true);
  window.show();
  return QApplication::exec();
}
