#include "app/ulvek_ftp_tool_app.h"

#include "app/login_dialog.h"
#include "dispenser/startup_checks.h"
#include "settings/deploy_settings.h"
#include "ui/dialog_common.h"
#include "ui/dialog_history.h"
#include "ui/main_dialog.h"

int CUlvekFtpToolApp::InitInstance() {
  const std::filesystem::path deployPath = ulvek::DefaultDeployPath();
  const ulvek::DeployLoadResult loaded = ulvek::LoadDeploySettings(deployPath);
  if (!loaded.settings) {
    ulvek::ShowMessageBox(nullptr, ulvek::ToQString(loaded.error));
    return 1;
  }
  const ulvek::DeploySettings& deploy = *loaded.settings;

  bool loggedIn = false;
  std::string operatorUser;
  {
    CLogin login(deploy);
    login.exec();
    loggedIn = login.LoggedIn();
    operatorUser = login.OperatorUser();
  }
  if (loggedIn) {
    ulvek::DialogHistory history(operatorUser, g_language);
    ulvek::SessionOptions options;
    options.deploy = deploy;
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
