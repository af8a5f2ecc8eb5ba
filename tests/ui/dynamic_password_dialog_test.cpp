/*
 * Drives the main dialog's dynamic password box, password edit and type list through conn.ini. The
 * tests write settings, build the dialog over them, act on the controls and compare the file and
 * the connect request with the expected values. Expected stored text comes from encrypting the
 * plain password with the same deployment key, so the checks rely on equal input giving equal
 * output. The dialog reads conn.ini while it is built, so a test has to write the file before it
 * calls Open.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "crypto/dynamic_password.h"
#include "tests/ui/gui_test_support.h"
#include "tests/ui/main_dialog_ids.h"
#include "ui/main_dialog.h"

namespace ulvek::testing {
namespace {

using namespace main_ids;

class DynamicPasswordDialogTest : public GuiTest {
 protected:
  void Open() { dialog_ = std::make_unique<CUlvekFtpToolDlg>(ExampleDeploy()); }
  QLineEdit* PasswordEdit() { return Control<QLineEdit>(dialog_.get(), kDynamicPassword); }
  QCheckBox* UseBox() { return Control<QCheckBox>(dialog_.get(), kUseDynamicPassword); }
  QComboBox* TypeList() { return Control<QComboBox>(dialog_.get(), kType); }
  static std::string Stored(const std::string& password) {
    return EncryptDynamicPassword(ExampleDeploy().dynamicPasswordKey, password);
  }

  std::unique_ptr<CUlvekFtpToolDlg> dialog_;
};

TEST_F(DynamicPasswordDialogTest, PasswordsOfEveryLengthSurviveARestart) {
  // Sizes 15 and 16, and 63 and 64, lie on both sides of a multiple of 16. The last entry is 30 +
  // 6 = 36 bytes in UTF-8, with its first Chinese character on bytes 31 to 33, across the 32-byte
  // mark.
  const std::string passwords[] = {
      "",
      std::string(15, 'a'),
      std::string(16, 'b'),
      std::string(63, 'c'),
      std::string(64, 'd'),  // 108 stored characters: more than a cut read would keep
      std::string(100, 'e'),
      "动态密码 with spaces & <markup>",
      std::string(30, 'z') + "密码",
  };
  for (const std::string& password : passwords) {
    SCOPED_TRACE("password of " + std::to_string(password.size()) + " bytes");
    WriteConnIni("[Server]\ndynamicpw=" + Stored(password) + "\n");
    Open();
    EXPECT_EQ(PasswordEdit()->text().toStdString(), password);
    // A connect with the dynamic password would log in with it.
    UseBox()->click();
    EXPECT_EQ(dialog_->ConnectCommand().credentials.dynamicPassword.value_or(""), password);
    // Written back unchanged, and restored again by the next start.
    EXPECT_EQ(Setting("dynamicpw"), Stored(password));
    // Open builds the new dialog before it assigns over the old one, so without this reset two
    // dialogs would exist at once on the same conn.ini.
    dialog_.reset();
    Open();
    EXPECT_EQ(PasswordEdit()->text().toStdString(), password);
  }
}

TEST_F(DynamicPasswordDialogTest, DamagedStoredValuesGiveWhatTheStoredFormSays) {
  struct Case {
    const char* what;
    std::string stored;
    std::string restored;
  };
  const Case cases[] = {
      {"a single equals sign decodes to nothing", "=", ""},
      {"text outside the alphabet from the start", "!!!!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConnIni("[Server]\ndynamicpw=" + c.stored + "\n");
    Open();
    EXPECT_EQ(PasswordEdit()->text().toStdString(), c.restored);
    // Opening alone replaces the damaged text: the file now holds the encrypted form of the empty
    // password.
    EXPECT_EQ(Setting("dynamicpw"), Stored(c.restored));
  }
}

TEST_F(DynamicPasswordDialogTest, EveryChangeRewritesTheStoredPassword) {
  // The box starts checked because the edit is disabled without it and would take no keys.
  WriteConnIni("[Server]\nusedynamicpw=1\n");
  Open();
  QLineEdit* edit = PasswordEdit();
  ASSERT_TRUE(edit->isEnabled());
  std::string typed;
  for (char key : std::string("pa5s")) {
    QTest::keyClick(edit, key);
    typed += key;
    // Checked after each key, so the file has to follow "p", "pa", "pa5" and "pa5s" one by one.
    EXPECT_EQ(Setting("dynamicpw"), Stored(typed));
  }
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(Setting("dynamicpw"), Stored("pa5"));
  edit->setText(QString::fromUtf8("粘贴的密码"));
  EXPECT_EQ(Setting("dynamicpw"), Stored("粘贴的密码"));
  EXPECT_EQ(dialog_->ConnectCommand().credentials.dynamicPassword.value_or(""), "粘贴的密码");
  // The same password always gives the same stored text.
  edit->clear();
  // Needs the emptied edit: setText with the text already there emits no textChanged, so nothing
  // would be written again.
  edit->setText(QString::fromUtf8("粘贴的密码"));
  EXPECT_EQ(Setting("dynamicpw"), Stored("粘贴的密码"));
}

TEST_F(DynamicPasswordDialogTest, CheckBoxMovesTheTypeAndSwitchesTheControls) {
  struct Case {
    const char* storedType;
    int typeWhenChecked;
  };
  // Checking the box keeps 2, 3 and 4 and moves 0, 1 and 7 to 2; a stored 7 had left the list at
  // -1.
  const Case cases[] = {
      {"0", 2}, {"1", 2}, {"2", 2}, {"3", 3}, {"4", 4}, {"7", 2},  // 7: no selection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored type ") + c.storedType);
    WriteConnIni(std::string("[Server]\ntype=") + c.storedType + "\n");
    Open();
    int typeChanges = 0;
    // Connected after Open, so only changes made by the clicks are counted.
    QObject::connect(TypeList(), &QComboBox::currentIndexChanged, [&] { ++typeChanges; });

    QTest::mouseClick(UseBox(), Qt::LeftButton);
    EXPECT_TRUE(UseBox()->isChecked());
    EXPECT_EQ(TypeList()->currentIndex(), c.typeWhenChecked);
    EXPECT_FALSE(TypeList()->isEnabled());
    EXPECT_TRUE(PasswordEdit()->isEnabled());
    EXPECT_EQ(Setting("usedynamicpw"), "1");
    EXPECT_EQ(typeChanges, 0);  // moved without the type list's own change handling
    const ConnectRequest connect = dialog_->ConnectCommand();
    EXPECT_TRUE(connect.credentials.dynamicPassword.has_value());
    EXPECT_EQ(TypeIndexOf(connect), c.typeWhenChecked);

    QTest::mouseClick(UseBox(), Qt::LeftButton);
    EXPECT_FALSE(UseBox()->isChecked());
    // Unchecking does not bring the earlier type back: stored 0 went to 2 and stays at 2.
    EXPECT_EQ(TypeList()->currentIndex(), c.typeWhenChecked);
    EXPECT_TRUE(TypeList()->isEnabled());
    EXPECT_FALSE(PasswordEdit()->isEnabled());
    EXPECT_EQ(Setting("usedynamicpw"), "0");
    EXPECT_FALSE(dialog_->ConnectCommand().credentials.dynamicPassword.has_value());
    // The type is written only by a connect attempt.
    EXPECT_EQ(Setting("type"), c.storedType);
  }
}

TEST_F(DynamicPasswordDialogTest, RestartWithTheBoxCheckedKeepsTheStoredType) {
  WriteConnIni("[Server]\ntype=1\nusedynamicpw=1\ndynamicpw=" + Stored("secret-1") + "\n");
  Open();
  EXPECT_TRUE(UseBox()->isChecked());
  EXPECT_TRUE(PasswordEdit()->isEnabled());
  EXPECT_FALSE(TypeList()->isEnabled());
  // A click would have moved type 1 to 2; restoring the box leaves it at 1.
  EXPECT_EQ(TypeList()->currentIndex(), 1);
  EXPECT_EQ(PasswordEdit()->text(), QStringLiteral("secret-1"));
  // Restoring the box is not a click: nothing is written for it.
  EXPECT_EQ(Setting("usedynamicpw"), "1");
}

}  // namespace
}  // namespace ulvek::testing
