/*
 * Shows the login form in the stored language, then reacts to two inputs. A language choice
 * changes g_language, renews the texts and is saved at once; a login attempt is checked against
 * the deployment settings and leaves its result in m_bLoggedIn.
 */
#include "ui/login_dialog.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "settings/language.h"
#include "ui/dialog_common.h"
#include "ui/enter_key_filter.h"
#include "ui/ui_texts.h"
#include "ui_login.h"

using ulvek::ToQString;
using ulvek::Tr;

CLogin::CLogin(const ulvek::DeploySettings& deploy, QWidget* parent, ulvek::SettingsFile settings)
    : QDialog(parent),
      ui_(std::make_unique<Ui::LoginDialog>()),
      deploy_(deploy),
      settings_(std::move(settings)) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(size());
  setWindowIcon(ulvek::ApplicationIcon());
  ulvek::EnterKeyFilter::Install(this);
  // Must come before the connections below: inserting the first entry into an empty list already
  // selects it, and OnLanguageChange would then save that language over the stored one before it
  // is read.
  OnInitDialog();

  connect(ui_->languageCombo, &QComboBox::currentIndexChanged, this, &CLogin::OnLanguageChange);
  connect(ui_->loginButton, &QPushButton::clicked, this, &CLogin::OnLogin);
  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

CLogin::~CLogin() = default;

void CLogin::OnInitDialog() {
  // Each entry's position is its language number, which lets OnLanguageChange turn a list index
  // straight back into a language.
  ui_->languageCombo->insertItem(ulvek::LanguageNumber(ulvek::kChinese),
                                 ToQString(ulvek::ui_text::kLanguageEntries[0]));
  ui_->languageCombo->insertItem(ulvek::LanguageNumber(ulvek::kEnglish),
                                 ToQString(ulvek::ui_text::kLanguageEntries[1]));
  g_language = ulvek::StoredLanguage(settings_);
  ui_->languageCombo->setCurrentIndex(ulvek::LanguageNumber(g_language));
  ApplyLoginLanguage();
  ui_->loginButton->setFocus();
}

void CLogin::ApplyLoginLanguage() {
  using namespace ulvek::ui_text;
  ulvek::UseQtTexts(g_language);
  setWindowTitle(Tr(kLoginCaption));
  ui_->userNameLabel->setText(Tr(kUserNameLabel));
  ui_->passwordLabel->setText(Tr(kPasswordLabel));
  ui_->loginButton->setText(Tr(kLoginButton));
  ui_->closeButton->setText(Tr(kCloseButton));
}

void CLogin::OnLanguageChange(int index) {
  // Qt reports -1 when the list has no selection; the language then stays as it was.
  if (index < 0) {
    return;
  }
  g_language = ulvek::LanguageOfNumber(index);
  ApplyLoginLanguage();
  settings_.WriteInt(ulvek::settings_keys::kLanguageSection, ulvek::settings_keys::kLanguageType,
                     ulvek::LanguageNumber(g_language));
}

void CLogin::OnLogin() {
  const std::string user = ui_->userNameEdit->text().toStdString();
  const std::string password = ui_->passwordEdit->text().toStdString();
  if (ulvek::CheckOperatorAccount(deploy_, user, password)) {
    m_bLoggedIn = 1;
    // The modal result carries no meaning; start-up looks at m_bLoggedIn.
    reject();
    return;
  }
  // After a failed check the dialog stays open with the entered texts, so the operator can try
  // again.
  m_bLoggedIn = 0;
  ulvek::ShowMessageBox(this, Tr(ulvek::ui_text::kLoginFailed));
}
