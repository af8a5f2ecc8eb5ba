/*
 * Tests the main dialog without clicking Connect: how it restores conn.ini, which controls enable
 * others, its texts in both languages, and its keyboard and closing behaviour. A test prepares
 * conn.ini, the download folder or g_language first and then calls Open, since the dialog takes
 * them up as it is built. It then reads the controls, or calls ConnectCommand, ActivateCommand and
 * ResetModeChosen to see what a session would receive. Tests that depend on focus, visibility or
 * message boxes also show the dialog.
 */
#include "ui/main_dialog.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>

#include "settings/language.h"
#include "tests/ui/gui_test_support.h"
#include "tests/ui/main_dialog_ids.h"

namespace ulvek::testing {
namespace {

using namespace main_ids;
namespace fs = std::filesystem;

class MainDialogTest : public GuiTest {
 protected:
  // Builds the dialog but does not show it. A second call replaces the dialog, and control
  // pointers taken from the first one are then dangling.
  CUlvekFtpToolDlg& Open() {
    dialog_ = std::make_unique<CUlvekFtpToolDlg>(ExampleDeploy());
    return *dialog_;
  }
  template <typename Widget>
  Widget* Get(int id) {
    return Control<Widget>(dialog_.get(), id);
  }
  QComboBox* List(int id) { return Get<QComboBox>(id); }
  QWidget* Widget(int id) { return Get<QWidget>(id); }
  // The check box is covered by QAbstractButton, its base class. A control of another kind, or a
  // missing one, records a failure and gives an empty string.
  QString Text(int id) {
    QWidget* widget = Widget(id);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    ADD_FAILURE() << "no text control " << id;
    return {};
  }
  // Copies the entries, so the result outlives the dialog the list belongs to.
  static QStringList Entries(QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
  }

  std::unique_ptr<CUlvekFtpToolDlg> dialog_;
};

TEST_F(MainDialogTest, WithoutSettingsEverythingStartsAtItsDefault) {
  Open();
  EXPECT_EQ(Text(kPort), QStringLiteral("21"));
  EXPECT_EQ(Text(kIp), QStringLiteral("192.168.1.100"));
  EXPECT_EQ(List(kType)->currentIndex(), 0);
  EXPECT_EQ(List(kActivationType)->currentText(), QString::fromUtf8("立即激活"));
  EXPECT_EQ(List(kResetType)->currentText(), QString::fromUtf8("立即自动复位"));
  EXPECT_FALSE(Widget(kActivationTime)->isEnabled());
  EXPECT_FALSE(Widget(kReset)->isEnabled());
  EXPECT_FALSE(Widget(kActivate)->isEnabled());
  EXPECT_EQ(Text(kDynamicPassword), QString());
  EXPECT_FALSE(Widget(kDynamicPassword)->isEnabled());
  EXPECT_FALSE(Get<QCheckBox>(kUseDynamicPassword)->isChecked());
  EXPECT_TRUE(Widget(kType)->isEnabled());
  EXPECT_TRUE(List(kResetType)->isEnabled());
  EXPECT_EQ(Get<QListWidget>(kVersionList)->count(), 0);
  EXPECT_TRUE(Get<QPlainTextEdit>(kLog)->toPlainText().isEmpty());
  // Only the restored dynamic password is written back: the empty one, 24 characters.
  EXPECT_EQ(Setting("dynamicpw").size(), 24u);
  // Opening must not write the defaults it shows, so these keys stay missing from the file.
  for (const char* key : {"port", "IP", "type", "activatetype", "resettype", "usedynamicpw"}) {
    EXPECT_EQ(Setting(key), "<absent>") << key;
  }
}

TEST_F(MainDialogTest, StoredSettingsAreRestored) {
  struct Case {
    const char* what;
    std::string connIni;
    QString port, ip;
    // For the three lists, -1 means no selection.
    int type, activationType, resetType;
    bool useDynamicPassword;
  };
  // An index past the end, such as type 7, leaves the list without a selection, while -1 and an
  // empty value give entry 0. The port "abc" reads as 0. The address is cut to its first 19
  // characters, so the 24 stored ones lose the final "7.8.9".
  const Case cases[] = {
      {"all keys",
       "[Server]\nport=2121\nIP=127.0.0.1\ntype=3\nactivatetype=1\nresettype=1\n"
       "usedynamicpw=1\n",
       "2121", "127.0.0.1", 3, 1, 1, true},
      {"a partial file, names in other letter case", "[server]\nPort=99\nTYPE=4\n", "99",
       "192.168.1.100", 4, 0, 0, false},
      {"indexes the lists do not have", "[Server]\ntype=7\nactivatetype=5\nresettype=9\n", "21",
       "192.168.1.100", -1, -1, -1, false},
      {"odd values", "[Server]\nport=abc\nIP=10.0.0.1.2.3.4.5.6.7.8.9\ntype=-1\nactivatetype=\n",
       "0", "10.0.0.1.2.3.4.5.6.", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the whole file, so no key from the previous row remains.
    WriteConnIni(c.connIni);
    Open();
    EXPECT_EQ(Text(kPort), c.port);
    EXPECT_EQ(Text(kIp), c.ip);
    EXPECT_EQ(List(kType)->currentIndex(), c.type);
    EXPECT_EQ(List(kActivationType)->currentIndex(), c.activationType);
    EXPECT_EQ(List(kResetType)->currentIndex(), c.resetType);
    // No selection counts as "not 0".
    EXPECT_EQ(Widget(kActivationTime)->isEnabled(), c.activationType != 0);
    // With resettype=9 the index is -1, which is not 0, so the button is enabled just as it is for
    // index 1.
    EXPECT_EQ(Widget(kReset)->isEnabled(), c.resetType != 0);
    EXPECT_EQ(Get<QCheckBox>(kUseDynamicPassword)->isChecked(), c.useDynamicPassword);
    EXPECT_EQ(Widget(kDynamicPassword)->isEnabled(), c.useDynamicPassword);
    EXPECT_EQ(Widget(kType)->isEnabled(), !c.useDynamicPassword);
    EXPECT_FALSE(Widget(kActivate)->isEnabled());

    // What the buttons would give the session now.
    const ConnectRequest connect = dialog_->ConnectCommand();
    EXPECT_EQ(connect.endpoint.port, PortOfText(c.port.toStdString()));
    EXPECT_EQ(connect.endpoint.host, c.ip.toStdString());
    // For a list without a selection the request carries no type, and TypeIndexOf turns that into
    // -1.
    EXPECT_EQ(TypeIndexOf(connect), c.type);
    EXPECT_EQ(dialog_->ActivateCommand().delayed, c.activationType != 0);
    EXPECT_EQ(dialog_->ResetModeChosen(), ResetModeAt(c.resetType));
    // The first row checks the box but stores no password, so the optional has to hold a value
    // even when there is no password text.
    EXPECT_EQ(connect.credentials.dynamicPassword.has_value(), c.useDynamicPassword);
  }
}

TEST_F(MainDialogTest, ListSelectionsEnableTheirControls) {
  Open();
  QComboBox* activation = List(kActivationType);
  QComboBox* reset = List(kResetType);
  activation->setCurrentIndex(1);
  EXPECT_TRUE(Widget(kActivationTime)->isEnabled());
  activation->setCurrentIndex(0);
  EXPECT_FALSE(Widget(kActivationTime)->isEnabled());
  reset->setCurrentIndex(1);
  EXPECT_TRUE(Widget(kReset)->isEnabled());
  reset->setCurrentIndex(0);
  EXPECT_FALSE(Widget(kReset)->isEnabled());
  // The reset type list stays available whatever the dispenser type.
  for (int type = 0; type < 5; ++type) {
    List(kType)->setCurrentIndex(type);
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(TypeIndexOf(dialog_->ConnectCommand()), type);
  }
  // None of this is written: the operations that use a setting remember it.
  EXPECT_EQ(Setting("activatetype"), "<absent>");
  EXPECT_EQ(Setting("resettype"), "<absent>");
  EXPECT_EQ(Setting("type"), "<absent>");
}

TEST_F(MainDialogTest, CommandsCarryEveryControlAsItIsNow) {
  Open();
  Get<QLineEdit>(kIp)->clear();
  QTest::keyClicks(Get<QLineEdit>(kIp), QStringLiteral("127.0.0.1"));
  Get<QLineEdit>(kPort)->clear();
  QTest::keyClicks(Get<QLineEdit>(kPort), QStringLiteral("2x1a21"));  // digits only
  List(kActivationType)->setCurrentIndex(1);
  List(kResetType)->setCurrentIndex(1);
  const QDateTime when(QDate(2031, 2, 3), QTime(4, 5, 6));
  Get<QDateTimeEdit>(kActivationTime)->setDateTime(when);

  const ConnectRequest connect = dialog_->ConnectCommand();
  EXPECT_EQ(connect.endpoint.host, "127.0.0.1");
  // The x and the a are refused, which leaves 2, 1, 2 and 1.
  EXPECT_EQ(connect.endpoint.port, 2121u);
  EXPECT_TRUE(dialog_->ActivateCommand().delayed);
  EXPECT_EQ(dialog_->ResetModeChosen(), ResetMode::kManual);
  // Single digits are padded: month 2 becomes 02 and hour 4 becomes 04.
  EXPECT_EQ(dialog_->ActivateCommand().timeText, "2031/02/03 04:05:06");
}

TEST_F(MainDialogTest, ActivationTimeShowsItsFormatAndStartsNow) {
  // One second of slack covers a control that keeps whole seconds: opened at 10:00:05.7, it may
  // hold 10:00:05.0, which is still later than 10:00:04.7.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  Open();
  auto* time = Get<QDateTimeEdit>(kActivationTime);
  EXPECT_EQ(time->displayFormat(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  EXPECT_TRUE(time->calendarPopup());
  EXPECT_GE(time->dateTime(), before);
  EXPECT_LE(time->dateTime(), QDateTime::currentDateTime());
}

TEST_F(MainDialogTest, VersionListShowsTheDownloadFolderSortedWithoutSelection) {
  // create_directories makes both download and the folder in it, so the file writes below find
  // their parent.
  fs::create_directories(work_ / "download" / "Sub folder");
  for (const char* name : {"beta.zip", "Alpha.zip", "gamma", "ALPHA2.zip", ".hidden"}) {
    std::ofstream(work_ / "download" / name) << "x";
  }
  Open();
  auto* list = Get<QListWidget>(kVersionList);
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  // Sorted without regard to letter case: Alpha.zip comes before ALPHA2.zip because "." sorts
  // before "2". Names with a leading dot and subfolders are listed too.
  EXPECT_EQ(names,
            (QStringList{".hidden", "Alpha.zip", "ALPHA2.zip", "beta.zip", "gamma", "Sub folder"}));
  EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(MainDialogTest, ChineseTextsAndEntries) {
  Open();
  EXPECT_EQ(dialog_->windowTitle(), QString::fromUtf8("Ulvek升级工具离线加密版    V1.0.2"));
  const std::map<int, const char*> texts = {
      {kExit, "退出"},
      {kIpLabel, "油机IP："},
      {kPortLabel, "端口："},
      {kActivateTimeLabel, "升级时间："},
      {kConnect, "连接油机"},
      {kActivate, "激活升级"},
      {kActivateTypeLabel, "升级方式："},
      {kTypeLabel, "机型："},
      {kResetTypeLabel, "复位方式："},
      {kReset, "手动激活复位"},
      {kSendVersion, "发送版本到油机"},
      {kVersionListLabel, "选择版本："},
      {kUseDynamicPassword, "使用动态密码"},
  };
  for (const auto& [id, text] : texts) {
    EXPECT_EQ(Text(id), QString::fromUtf8(text)) << id;
  }
  EXPECT_EQ(Entries(List(kActivationType)),
            (QStringList{QString::fromUtf8("立即激活"), QString::fromUtf8("延迟激活")}));
  EXPECT_EQ(Entries(List(kResetType)),
            (QStringList{QString::fromUtf8("立即自动复位"), QString::fromUtf8("手动激活复位")}));
}

TEST_F(MainDialogTest, EnglishTextsAndEntries) {
  // Set before Open, since the texts checked below are those of a newly built dialog. The GuiTest
  // destructor puts Chinese back.
  g_language = kEnglish;
  Open();
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("UlvekFtpToolZaridarEvevizu    V1.0.2"));
  const std::map<int, const char*> texts = {
      {kExit, "Exit"},
      {kIpLabel, "Dispenser IP:"},
      {kPortLabel, "Port:"},
      {kActivateTimeLabel, "ACTIVATE TIME:"},
      {kConnect, "CONNECT"},
      {kActivate, "ACTIVATE"},
      {kActivateTypeLabel, "ACTIVATE TYPE:"},
      {kTypeLabel, "Dispenser Type:"},
      {kResetTypeLabel, "RESET TYPE:"},
      {kReset, "RESET"},
      {kSendVersion, "Send Version to Dispenser"},
      {kVersionListLabel, "Version Downloaded:"},
      {kUseDynamicPassword, "UseDynamicPassword"},
  };
  for (const auto& [id, text] : texts) {
    EXPECT_EQ(Text(id), QString::fromUtf8(text)) << id;
  }
  EXPECT_EQ(Entries(List(kActivationType)),
            (QStringList{"Activate Immediately", "Activate Delay"}));
  EXPECT_EQ(Entries(List(kResetType)), (QStringList{"Reset Immediately", "Reset Manual"}));
}

TEST_F(MainDialogTest, DispenserTypeEntriesDifferByLanguageOnlyWhereTheyShould) {
  Open();
  const QStringList chinese = Entries(List(kType));
  g_language = kEnglish;
  Open();
  const QStringList english = Entries(List(kType));
  // An ASSERT, because the loop below indexes both lists up to 4.
  ASSERT_EQ(chinese.size(), 5);
  ASSERT_EQ(english.size(), 5);
  for (int index = 0; index < 5; ++index) {
    // Entries 2 and 3 read the same in both languages; 0, 1 and 4 must differ.
    const bool same = index == 2 || index == 3;
    EXPECT_EQ(chinese[index] == english[index], same) << index;
    EXPECT_FALSE(chinese[index].isEmpty());
  }
}

TEST_F(MainDialogTest, ControlsFocusAndTabOrderFollowTheTemplate) {
  Open();
  dialog_->show();
  // Focus needs a shown window, so the exposure is awaited first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  EXPECT_EQ(QApplication::focusWidget(), Widget(kExit));
  // The activation time, Activate, Reset and the password edit are disabled at this point but
  // still belong in the list, as TabOrder does not ask whether a control is enabled.
  EXPECT_EQ(TabOrder(dialog_.get(), Widget(kExit)),
            (std::vector<int>{kExit, kIp, kPort, kType, kLog, kConnect, kActivationType,
                              kActivationTime, kActivate, kResetType, kReset, kSendVersion,
                              kVersionList, kUseDynamicPassword, kDynamicPassword}));
  for (QPushButton* button : dialog_->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
  }
  for (int id : {kType, kActivationType, kResetType}) {
    EXPECT_FALSE(List(id)->isEditable()) << id;
  }
  EXPECT_EQ(Get<QLineEdit>(kDynamicPassword)->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Get<QPlainTextEdit>(kLog)->isReadOnly());
}

TEST_F(MainDialogTest, EnterIsSwallowedAndEscapeExits) {
  // These two settings enable Reset and the password edit, so that the key clicks go to enabled
  // controls.
  WriteConnIni("[Server]\nresettype=1\nusedynamicpw=1\n");
  Open();
  dialog_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  Get<QListWidget>(kVersionList)->addItem(QStringLiteral("x"));
  MessageBoxCatcher boxes;
  for (int id : {kExit, kIp, kPort, kLog, kConnect, kReset, kSendVersion, kVersionList,
                 kUseDynamicPassword, kDynamicPassword}) {
    Widget(id)->setFocus();
    QTest::keyClick(Widget(id), Qt::Key_Return);
    QTest::keyClick(Widget(id), Qt::Key_Enter);
  }
  QApplication::processEvents();
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(boxes.boxes().empty());
  // The log is editable, so an Enter that got through to it would leave a line break here.
  EXPECT_TRUE(Get<QPlainTextEdit>(kLog)->toPlainText().isEmpty());
  EXPECT_TRUE(Get<QCheckBox>(kUseDynamicPassword)->isChecked());

  // Sent to a child edit: Escape has to close the dialog from there too.
  QTest::keyClick(Widget(kIp), Qt::Key_Escape);
  EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(MainDialogTest, ExitButtonAndCloseBoxCloseTheDialog) {
  for (bool viaButton : {true, false}) {
    Open();
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    if (viaButton) {
      QTest::mouseClick(Get<QPushButton>(kExit), Qt::LeftButton);
    } else {
      dialog_->close();
    }
    EXPECT_FALSE(dialog_->isVisible());
    // Both ways end as Rejected, so a caller cannot tell them apart by the result.
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  }
}

TEST_F(MainDialogTest, MessageBoxesSpeakTheInterfaceLanguage) {
  struct Case {
    Language language;
    const char* text;
    const char* button;
    const char* december;  // in the activation time's calendar
  };
  const Case cases[] = {
      {kChinese, "请选择要发送给油机的版本", "确定", "十二月"},
      {kEnglish, "Please select the version to send to the dispenser", "OK", "December"},
  };
  for (const Case& c : cases) {
    g_language = c.language;
    Open();
    dialog_->show();
    MessageBoxCatcher boxes;
    // The list starts without a selection, so no version is chosen and the click leads to the
    // message box.
    QTest::mouseClick(Get<QPushButton>(kSendVersion), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.boxes().empty(); }));
    EXPECT_EQ(boxes.boxes().front().text, QString::fromUtf8(c.text));
    EXPECT_EQ(boxes.boxes().front().button, QString::fromUtf8(c.button));
    auto* time = Get<QDateTimeEdit>(kActivationTime);
    // Month names come from the calendar's locale, which has to follow g_language as the box texts
    // do.
    EXPECT_EQ(time->calendarWidget()->locale().monthName(12), QString::fromUtf8(c.december));
    dialog_.reset();
  }
}

TEST_F(MainDialogTest, TimerTicksEveryTwoSeconds) {
  Open();
  // Direct children only, so a timer that belongs to one of the controls is not picked up.
  auto* timer = dialog_->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  // In milliseconds; the test checks the setting and waits for no tick.
  EXPECT_EQ(timer->interval(), 2000);
}

}  // namespace
}  // namespace ulvek::testing
