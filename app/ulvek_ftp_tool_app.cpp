#include "app/ulvek_ftp_tool_app.h"

#include "app/login_dialog.h"
#include "settings/deploy_settings.h"
#include "ui/dialog_common.h"
#include "ui/dialog_history.h"
#include "ui/main_dialog.h"

int CUlvekFtpToolApp::InitInstance() {
  const ulvek::DeployLoadResult loaded = ulvek::LoadDeploySettings(ulvek::DefaultDeployPath());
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
    options.observer = history.observer();
    CUlvekFtpToolDlg dialog(std::move(options), ulvek::MakePlatformUnpacker());
    history.ShowLinesIn([&dialog](const std::string& line) { dialog.AppendLog(line); });
    dialog.exec();
  }
  return 0;
}
