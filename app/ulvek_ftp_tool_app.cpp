#include "app/ulvek_ftp_tool_app.h"

#include "settings/deploy_settings.h"
#include "app/login_dialog.h"
#include "ui/dialog_common.h"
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
    CUlvekFtpToolDlg dialog(deploy);
    dialog.exec();
  }
  return 0;
}
