/*
 * Tests the login dialog by operating its controls as an operator would: typing, clicking,
 * pressing keys and picking a language. The outcome is read from m_bLoggedIn, the dialog's
 * visibility, the caught message boxes and conn.ini. Language choices travel through the
 * g_language global and the LanguageType setting, so a conn.ini that matters has to be written
 * before Open. A MessageBoxCatcher must be alive before a click that is expected to fail, or
 * nothing would close the box.
 */
#include "ui/login_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "settings/language.h"
#include "tests/ui/gui_test_support.h"
#include "ui/main_dialog.h"

namespace ulvek::testing {
namespace {

// Each value must equal a control's controlId property; for an id that no control has, Control
// records a failure and returns null.
constexpr int kLoginButton = 1015;
constexpr int kUserNameLabel = 1025;
constexpr int kUserNameEdit = 1013;
constexpr int kPasswordLabel = 1026;
constexpr int kPasswordEdit = 1014;
constexpr int kCloseButton = 2;
constexpr int kLanguageList = 1002;

class LoginDialogTest : public GuiTest {
 protected:
  // Replaces the previous dialog, so a loop can call it for each case. The ASSERT leaves only this
  // method, so the test body goes on after a failed exposure.
  void Open() {
    dialog_ = std::make_unique<CLogin>(ExampleDeploy());
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }
  QPushButton* Button(int id) { return Control<QPushButton>(dialog_.get(), id); }
  QLineEdit* Edit(int id) { return Control<QLineEdit>(dialog_.get(), id); }
  QLabel* Label(int id) { return Control<QLabel>(dialog_.get(), id); }
  QComboBox* LanguageList() { return Control<QComboBox>(dialog_.get(), kLanguageList); }

  // Keys add to what the edits hold; clear an edit first to replace its text.
  void Type(const QString& user, const QString& password) {
    QTest::keyClicks(Edit(kUserNameEdit), user);
    QTest::keyClicks(Edit(kPasswordEdit), password);
  }

  std::unique_ptr<CLogin> dialog_;
};

TEST_F(LoginDialogTest, PassedCheckClosesTheDialogAndSetsTheFlag) {
  Open();
  EXPECT_EQ(dialog_->m_bLoggedIn, 0);
  Type(Q(ExampleDeploy().operatorUser), Q(ExampleOperatorPassword()));
  MessageBoxCatcher boxes;
  QTest::mouseClick(Button(kLoginButton), Qt::LeftButton);
  EXPECT_EQ(dialog_->m_bLoggedIn, 1);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(LoginDialogTest, FailedCheckShowsTheMessageAndKeepsTheTypedTexts) {
  const QString user = Q(ExampleDeploy().operatorUser);
  const QString password = Q(ExampleOperatorPassword());
  struct Case {
    const char* what;
    QString user;
    QString password;
  };
  // The first four rows differ from the right pair in one detail each, so the check must compare
  // exactly, without trimming or case folding. The upper-case row needs an example password with
  // at least one lower-case letter.
  const Case cases[] = {
      {"wrong password", user, password + "x"},
      {"password in other letter case", user, password.toUpper()},
      {"user name with a trailing space", user + " ", password},
      {"user name with a leading space", " " + user, password},
      {"wrong user name", "0000", password},
      {"both empty", "", ""},
  };
  for (Language language : {kChinese, kEnglish}) {
    // The file has to be in place before Open, which takes the language from it.
    WriteConnIni("[Language]\nLanguageType=" + std::to_string(LanguageNumber(language)) + "\n");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " in language " +
                   std::to_string(LanguageNumber(language)));
      Open();
      Type(c.user, c.password);
      // A new catcher for each case keeps front() from returning an earlier box.
      MessageBoxCatcher boxes;
      QTest::mouseClick(Button(kLoginButton), Qt::LeftButton);
      ASSERT_TRUE(WaitUntil([&] { return !boxes.boxes().empty(); }));
      // This text and the title are expected unchanged in English too.
      EXPECT_EQ(boxes.boxes().front().text, QString::fromUtf8("用户名或密码不正确！"));
      EXPECT_EQ(boxes.boxes().front().title, QStringLiteral("UlvekFtpTool"));
      EXPECT_EQ(dialog_->m_bLoggedIn, 0);
      EXPECT_TRUE(dialog_->isVisible());
      EXPECT_EQ(Edit(kUserNameEdit)->text(), c.user);
      EXPECT_EQ(Edit(kPasswordEdit)->text(), c.password);
    }
  }
}

// Qt's own texts follow the interface language, also when the operator switches it here.
TEST_F(LoginDialogTest, MessageBoxButtonSpeaksTheInterfaceLanguage) {
  Open();
  Type(QStringLiteral("0000"), QStringLiteral("nope"));
  // Chinese comes twice: first as the starting state, then after English, to show that the button
  // text also switches back.
  for (Language language : {kChinese, kEnglish, kChinese}) {
    LanguageList()->setCurrentIndex(LanguageNumber(language));
    MessageBoxCatcher boxes;
    QTest::mouseClick(Button(kLoginButton), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.boxes().empty(); }));
    EXPECT_EQ(boxes.boxes().front().button,
              language == kChinese ? QString::fromUtf8("确定") : QStringLiteral("OK"))
        << LanguageNumber(language);
  }
}

TEST_F(LoginDialogTest, AFailedCheckCanBeFollowedByAPassedOne) {
  Open();
  Type(Q(ExampleDeploy().operatorUser), QStringLiteral("nope"));
  {
    // Scoped to the failing click; the second click runs without a catcher because no box is
    // expected.
    MessageBoxCatcher boxes;
    QTest::mouseClick(Button(kLoginButton), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.boxes().empty(); }));
  }
  // Without this the next keys would follow "nope" in the edit.
  Edit(kPasswordEdit)->clear();
  QTest::keyClicks(Edit(kPasswordEdit), Q(ExampleOperatorPassword()));
  QTest::mouseClick(Button(kLoginButton), Qt::LeftButton);
  EXPECT_EQ(dialog_->m_bLoggedIn, 1);
}

TEST_F(LoginDialogTest, EnterIsSwallowedEverywhere) {
  Open();
  // The right pair is typed so that an Enter which pressed the login button would show up as
  // m_bLoggedIn 1.
  Type(Q(ExampleDeploy().operatorUser), Q(ExampleOperatorPassword()));
  MessageBoxCatcher boxes;
  // The key must not even reach the edits.
  QSignalSpy userReturns(Edit(kUserNameEdit), &QLineEdit::returnPressed);
  QSignalSpy passwordReturns(Edit(kPasswordEdit), &QLineEdit::returnPressed);
  for (QWidget* target : std::initializer_list<QWidget*>{Edit(kPasswordEdit), Edit(kUserNameEdit),
                                                         Button(kLoginButton), Button(kCloseButton),
                                                         LanguageList(), dialog_.get()}) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      target->setFocus();
      QTest::keyClick(target, key);
    }
  }
  QApplication::processEvents();
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(dialog_->m_bLoggedIn, 0);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(userReturns.count(), 0);
  EXPECT_EQ(passwordReturns.count(), 0);
  // QDialog hands Enter to a default button, and a QPushButton in a dialog is autoDefault unless
  // told otherwise.
  for (QPushButton* button : dialog_->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
  }
}

TEST_F(LoginDialogTest, EscapeCloseButtonAndCloseBoxEndTheDialogWithoutLogin) {
  // The second entry looks its button up when called, so it acts on the dialog that the loop has
  // just opened.
  const std::function<void(CLogin&)> ways[] = {
      [](CLogin& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
      [this](CLogin&) { QTest::mouseClick(Button(kCloseButton), Qt::LeftButton); },
      [](CLogin& dialog) { dialog.close(); },
  };
  for (const auto& close : ways) {
    Open();
    // With a right pair in the edits, a close that ran the login check would set the flag.
    Type(Q(ExampleDeploy().operatorUser), Q(ExampleOperatorPassword()));
    MessageBoxCatcher boxes;
    close(*dialog_);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->m_bLoggedIn, 0);
    EXPECT_TRUE(boxes.boxes().empty());
  }
}

TEST_F(LoginDialogTest, ControlsFocusAndTabOrderFollowTheTemplate) {
  Open();
  EXPECT_EQ(QApplication::focusWidget(), Button(kLoginButton));
  // TabOrder starts at the login button, which also has the first focus, and stops when the chain
  // comes back round or reaches the dialog.
  EXPECT_EQ(
      TabOrder(dialog_.get(), Button(kLoginButton)),
      (std::vector<int>{kLoginButton, kUserNameEdit, kPasswordEdit, kCloseButton, kLanguageList}));
  EXPECT_EQ(Edit(kPasswordEdit)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Edit(kUserNameEdit)->echoMode(), QLineEdit::Normal);
  EXPECT_FALSE(LanguageList()->isEditable());
  EXPECT_EQ(Control<QLabel>(dialog_.get(), -1)->text(), QStringLiteral("语言(Language):"));
}

struct LanguageCase {
  const char* connIni;  // nullptr: no file
  Language language;
};

TEST_F(LoginDialogTest, StoredLanguageDecidesTheTexts) {
  // Names match in any letter case; a missing key, 5 and "English" fall back to Chinese. The
  // Chinese rows after the English ones also show that opening sets g_language anew instead of
  // keeping the last value.
  const LanguageCase cases[] = {
      {nullptr, kChinese},
      {"[Language]\nLanguageType=0\n", kChinese},
      {"[Language]\nLanguageType=1\n", kEnglish},
      {"[language]\nlanguagetype=1\n", kEnglish},
      {"[Language]\nLanguageType=5\n", kChinese},
      {"[Language]\nLanguageType=English\n", kChinese},
      {"[Server]\nport=21\n", kChinese},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.connIni ? c.connIni : "no conn.ini");
    // Clears the file left by the row before; remove does not throw merely because there is none.
    std::filesystem::remove(work_ / "conn.ini");
    if (c.connIni != nullptr) {
      WriteConnIni(c.connIni);
    }
    Open();
    EXPECT_EQ(g_language, c.language);
    ASSERT_EQ(LanguageList()->count(), 2);
    EXPECT_EQ(LanguageList()->itemText(0), QString::fromUtf8("中文(Chinese)"));
    EXPECT_EQ(LanguageList()->itemText(1), QString::fromUtf8("英文(English)"));
    EXPECT_EQ(LanguageList()->currentIndex(), LanguageNumber(c.language));
    if (c.language == kEnglish) {
      EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Login to Ulvek FTP TOOL ZaridarEvevizu"));
      EXPECT_EQ(Label(kUserNameLabel)->text(), QStringLiteral("Username:"));
      EXPECT_EQ(Label(kPasswordLabel)->text(), QStringLiteral("Password:"));
      EXPECT_EQ(Button(kLoginButton)->text(), QStringLiteral("Login"));
      EXPECT_EQ(Button(kCloseButton)->text(), QStringLiteral("Close"));
    } else {
      EXPECT_EQ(dialog_->windowTitle(), QString::fromUtf8("Ulvek升级工具离线加密版登录"));
      EXPECT_EQ(Label(kUserNameLabel)->text(), QString::fromUtf8("用户名:"));
      EXPECT_EQ(Label(kPasswordLabel)->text(), QString::fromUtf8("密码:"));
      EXPECT_EQ(Button(kLoginButton)->text(), QString::fromUtf8("登录"));
      EXPECT_EQ(Button(kCloseButton)->text(), QString::fromUtf8("关闭"));
    }
    // Opening never writes the language.
    if (c.connIni == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(work_ / "conn.ini"));
    } else {
      // Compared as whole file text, so a rewrite with equal values but other spacing would fail
      // as well.
      EXPECT_EQ(ConnIni(), c.connIni);
    }
  }
}

TEST_F(LoginDialogTest, PickingALanguageAppliesAndSavesItAtOnce) {
  WriteConnIni("[Language]\nLanguageType=5\n[Server]\nport=2121\n");
  Open();
  LanguageList()->setCurrentIndex(LanguageNumber(kEnglish));
  EXPECT_EQ(g_language, kEnglish);
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Login to Ulvek FTP TOOL ZaridarEvevizu"));
  EXPECT_EQ(Button(kCloseButton)->text(), QStringLiteral("Close"));
  // Only the language value changes, from 5 to 1; the order of the sections and the port stay as
  // they were.
  EXPECT_EQ(ConnIni(), "[Language]\nLanguageType=1\n[Server]\nport=2121\n");

  // Closed without logging in: the next start opens in English.
  QTest::mouseClick(Button(kCloseButton), Qt::LeftButton);
  Open();
  EXPECT_EQ(g_language, kEnglish);
  EXPECT_EQ(LanguageList()->currentIndex(), LanguageNumber(kEnglish));

  LanguageList()->setCurrentIndex(LanguageNumber(kChinese));
  EXPECT_EQ(g_language, kChinese);
  EXPECT_EQ(Button(kLoginButton)->text(), QString::fromUtf8("登录"));
  EXPECT_EQ(Settings().ReadText("Language", "LanguageType", ""), "0");
}

TEST_F(LoginDialogTest, TheChosenLanguageHoldsForTheMainDialog) {
  Open();
  LanguageList()->setCurrentIndex(LanguageNumber(kEnglish));
  Type(Q(ExampleDeploy().operatorUser), Q(ExampleOperatorPassword()));
  QTest::mouseClick(Button(kLoginButton), Qt::LeftButton);
  ASSERT_TRUE(dialog_->LoggedIn());
  // The login dialog is gone before the main dialog is built, so the language cannot come from its
  // controls.
  dialog_.reset();

  CUlvekFtpToolDlg main(ExampleDeploy());
  EXPECT_TRUE(main.windowTitle().startsWith(QStringLiteral("UlvekFtpToolZaridarEvevizu")));
  // Id 2 is the closing button in both dialogs.
  EXPECT_EQ(Control<QPushButton>(&main, 2)->text(), QStringLiteral("Exit"));
}

}  // namespace
}  // namespace ulvek::testing
