#include "app/ulvek_ftp_tool_app.h"

#include "firmware/unpacker.h"
#include "session/startup_checks.h"
#include "settings/deploy_settings.h"
#include "settings/settings_file.h"
#include "ui/dialog_common.h"
#include "ui/dialog_history.h"
#include "ui/login_dialog.h"
#include "ui/main_dialog.h"

int CUlvekFtpToolApp::InitInstance() {
  // Before the login has fixed the language, a problem with the deployment file is told in the
  // one conn.ini names, as the login would open in it.
  const std::filesystem::path deployPath = ulvek::DefaultDeployPath();
  const ulvek::DeployLoadResult loaded =
      ulvek::LoadDeploySettings(deployPath, ulvek::StoredLanguage(ulvek::SettingsFile()));
  if (!loaded.settings) {
    ulvek::ShowMessageBox(nullptr, ulvek::ToQString(loaded.error));
    return 1;
  }
  const ulvek::DeploySettings& deploy = *loaded.settings;

  bool loggedIn = false;
  {
    CLogin login(deploy);
    login.exec();
    loggedIn = login.LoggedIn();
  }
  if (loggedIn) {
    ulvek::DialogHistory history(g_language);
    ulvek::SessionOptions options;
    options.deploy = deploy;
    options.unpackerFolder = ulvek::DefaultUnpackerFolder();
    options.observer = history.observer();
    CUlvekFtpToolDlg dialog(std::move(options), ulvek::MakePlatformUnpacker());
    history.ShowLinesIn([&dialog](const std::string& line) { dialog.AppendLog(line); });
    // Leftovers of earlier runs go, and an open deployment file is named, once at start.
    for (const std::string& notice : ulvek::StartupNotices(deployPath, g_language)) {
      dialog.AppendLog(notice);
    }
    dialog.exec();
  }
  return 0;
}
