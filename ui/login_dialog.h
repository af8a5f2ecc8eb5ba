#pragma once

#include <QDialog>
#include <memory>

#include "settings/deploy_settings.h"
#include "settings/settings_file.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;

namespace Ui {
class LoginDialog;
}

// The login dialog: fixes the interface language for the run and checks the operator account.
// Whatever closes it, start-up decides by m_bLoggedIn alone.
class CLogin : public QDialog {
 public:
  // `deploy` must outlive the dialog. The language is read from and written to `settings`.
  explicit CLogin(const ulvek::DeploySettings& deploy, QWidget* parent = nullptr,
                  ulvek::SettingsFile settings = ulvek::SettingsFile());
  ~CLogin() override;

  bool LoggedIn() const { return m_bLoggedIn != 0; }

  // 1 after a passed account check, 0 before and after a failed one.
  int m_bLoggedIn = 0;

 private:
  void OnInitDialog();
  void ApplyLoginLanguage();
  void OnLanguageChange(int index);
  void OnLogin();

  std::unique_ptr<Ui::LoginDialog> ui_;
  const ulvek::DeploySettings& deploy_;
  ulvek::SettingsFile settings_;
};
