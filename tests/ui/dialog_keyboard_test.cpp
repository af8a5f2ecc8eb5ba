// The main dialog worked with the keyboard alone.
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <utility>
#include <vector>

#include "tests/support/simulated_dispenser.h"
#include "tests/ui/gui_test_support.h"
#include "tests/ui/main_dialog_ids.h"
#include "ui/main_dialog.h"

namespace ulvek::testing {
namespace {

using namespace main_ids;
using namespace std::chrono_literals;

// Works the dialog through key presses on the focused widget and follows the focus by control id.
// Tests write conn.ini first where they need settings, then call Open, then press keys.
class DialogKeyboardTest : public GuiTest {
 protected:
  void Open() {
    // A second call replaces the dialog, so pointers obtained through Get before it must be
    // fetched again.
    dialog_ = std::make_unique<CUlvekFtpToolDlg>(ExampleDeploy());
    dialog_->show();
    // Without an active window there is no focus widget for Press to use. A failed assertion here
    // leaves only Open, not the calling test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }
  template <typename Widget = QWidget>
  Widget* Get(int id) {
    return Control<Widget>(dialog_.get(), id);
  }
  // The control id of the widget that has the keyboard focus, -1 for none or another widget.
  static int FocusId() {
    QWidget* focus = QApplication::focusWidget();
    const QVariant id = focus != nullptr ? focus->property("controlId") : QVariant();
    return id.isValid() ? id.toInt() : -1;
  }
  // Presses `key` on whatever has the focus.
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The focus is looked up on every call, so a series of presses follows it from control to
    // control.
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
  }

  std::unique_ptr<CUlvekFtpToolDlg> dialog_;
};

TEST_F(DialogKeyboardTest, TabAndShiftTabWalkTheWholeTabOrder) {
  // Delayed activation and manual reset, so that every control of the order can take the focus.
  WriteConnIni("[Server]\nactivatetype=1\nresettype=1\n");
  Open();
  Get<QPushButton>(kActivate)->setEnabled(true);  // as the reply monitor does once connected
  ASSERT_EQ(FocusId(), kExit);

  // The stops after kExit, in order. kDynamicPassword is missing because it cannot take the focus
  // until its box is checked.
  const std::vector<int> forward = {kIp,
                                    kPort,
                                    kType,
                                    kLog,
                                    kConnect,
                                    kActivationType,
                                    kActivationTime,
                                    kActivate,
                                    kResetType,
                                    kReset,
                                    kSendVersion,
                                    kVersionList,
                                    kUseDynamicPassword};
  for (int expected : forward) {
    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusId(), expected) << "Tab towards " << expected;
  }
  // Checking the box makes the password edit a stop of its own, and takes the type list out.
  Press(Qt::Key_Space);
  // The walk ended on this check box, so the Space above toggled it.
  ASSERT_TRUE(Get<QCheckBox>(kUseDynamicPassword)->isChecked());
  Press(Qt::Key_Tab);
  EXPECT_EQ(FocusId(), kDynamicPassword);
  Press(Qt::Key_Tab);
  EXPECT_EQ(FocusId(), kExit);

  // The forward order reversed, with two differences made by the checked box: kDynamicPassword has
  // joined, and kType is gone, so kLog is followed directly by kPort.
  const std::vector<int> backward = {kDynamicPassword,
                                     kUseDynamicPassword,
                                     kVersionList,
                                     kSendVersion,
                                     kReset,
                                     kResetType,
                                     kActivate,
                                     kActivationTime,
                                     kActivationType,
                                     kConnect,
                                     kLog,
                                     kPort,
                                     kIp,
                                     kExit};
  for (int expected : backward) {
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(FocusId(), expected) << "Shift+Tab towards " << expected;
  }
  // Nothing was typed on the way: the log pane took no tab.
  EXPECT_TRUE(Get<QPlainTextEdit>(kLog)->toPlainText().isEmpty());
}

TEST_F(DialogKeyboardTest, LogPaneAndActivationTimeLetGoOfTabAtOnce) {
  WriteConnIni("[Server]\nactivatetype=1\n");
  Open();
  struct Case {
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int to;
  };
  // Going back is tried both as Tab with Shift and as Backtab, since Qt can deliver Shift+Tab in
  // either form. Control must make no difference to the direction. kType is a stop here because
  // the dynamic password box is left unchecked.
  const Case cases[] = {
      {kLog, Qt::Key_Tab, Qt::NoModifier, kConnect},
      {kLog, Qt::Key_Tab, Qt::ControlModifier, kConnect},
      {kLog, Qt::Key_Tab, Qt::ShiftModifier, kType},
      {kLog, Qt::Key_Backtab, Qt::ShiftModifier, kType},
      {kLog, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, kType},
      // The fields year ... seconds are no stops of their own.
      {kActivationTime, Qt::Key_Tab, Qt::NoModifier, kActivate},
      {kActivationTime, Qt::Key_Tab, Qt::ShiftModifier, kActivationType},
      {kActivationTime, Qt::Key_Tab, Qt::ControlModifier, kActivate},
  };
  // A disabled button is skipped by Tab, and the cases leaving kActivationTime forwards expect to
  // land on it.
  Get<QPushButton>(kActivate)->setEnabled(true);
  // Kept to show at the end that no case altered the date or time.
  const QDateTime shown = Get<QDateTimeEdit>(kActivationTime)->dateTime();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.from << " key " << c.key << " modifiers " << c.modifiers.toInt());
    // Each case sets its own starting point, so it does not depend on where the previous one
    // ended.
    Get(c.from)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(FocusId(), c.from);
    Press(c.key, c.modifiers);
    EXPECT_EQ(FocusId(), c.to);
  }
  EXPECT_TRUE(Get<QPlainTextEdit>(kLog)->toPlainText().isEmpty());
  EXPECT_EQ(Get<QDateTimeEdit>(kActivationTime)->dateTime(), shown);
}

TEST_F(DialogKeyboardTest, ArrowsInTheActivationTimeChangeTheHighlightedField) {
  WriteConnIni("[Server]\nactivatetype=1\n");
  Open();
  auto* time = Get<QDateTimeEdit>(kActivationTime);
  // Day and month lie away from their limits, so one step up or down changes a single field
  // without wrapping.
  time->setDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 20, 30)));
  Get(kActivationType)->setFocus(Qt::TabFocusReason);
  // Entered by Tab, as an operator would, because the highlight on arrival is part of what is
  // checked.
  Press(Qt::Key_Tab);
  ASSERT_EQ(FocusId(), kActivationTime);
  EXPECT_EQ(time->currentSection(), QDateTimeEdit::YearSection);

  Press(Qt::Key_Right);
  Press(Qt::Key_Right);
  EXPECT_EQ(time->currentSection(), QDateTimeEdit::DaySection);
  // The selection in the inner line edit is what the operator sees as highlighted; it has to agree
  // with currentSection.
  EXPECT_EQ(time->findChild<QLineEdit*>()->selectedText(), QStringLiteral("15"));
  Press(Qt::Key_Up);
  Press(Qt::Key_Left);
  EXPECT_EQ(time->currentSection(), QDateTimeEdit::MonthSection);
  EXPECT_EQ(time->findChild<QLineEdit*>()->selectedText(), QStringLiteral("06"));
  Press(Qt::Key_Down);
  // Up took the day from 15 to 16, then Left and Down took the month from 06 to 05; the other
  // fields are untouched.
  EXPECT_EQ(time->dateTime(), QDateTime(QDate(2026, 5, 16), QTime(10, 20, 30)));
  // At either end the highlighted field stays where it is.
  for (int i = 0; i < 8; ++i) Press(Qt::Key_Right);
  // Seconds are four steps right of the month, so the last four of the eight presses had nowhere
  // to go.
  EXPECT_EQ(time->currentSection(), QDateTimeEdit::SecondSection);
  EXPECT_EQ(time->findChild<QLineEdit*>()->selectedText(), QStringLiteral("30"));
}

// Alt+Down and F4 open the calendar of the activation time, as in the platform's own date
// controls, and change nothing by themselves.
TEST_F(DialogKeyboardTest, AltDownAndF4OpenTheActivationTimesCalendar) {
  WriteConnIni("[Server]\nactivatetype=1\n");
  Open();
  auto* time = Get<QDateTimeEdit>(kActivationTime);
  const QDateTime shown(QDate(2026, 6, 15), QTime(10, 20, 30));
  time->setDateTime(shown);
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_Down, Qt::AltModifier}, std::pair{Qt::Key_F4, Qt::NoModifier}}) {
    SCOPED_TRACE(key == Qt::Key_F4 ? "F4" : "Alt+Down");
    // Taken again for each key, since the calendar of the previous round may have had the focus.
    time->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(FocusId(), kActivationTime);
    Press(key, modifiers);
    ASSERT_TRUE(WaitUntil([&] { return time->calendarWidget()->isVisible(); }));
    EXPECT_EQ(time->dateTime(), shown);
    EXPECT_EQ(time->calendarWidget()->selectedDate(), shown.date());
    // Sent to the calendar itself, because the open popup is what has to react. Leaving it this
    // way must keep the old value.
    QTest::keyClick(time->calendarWidget(), Qt::Key_Escape);
    // The calendar has to be gone before the next round, or its visibility check would pass on the
    // popup of the previous key.
    ASSERT_TRUE(WaitUntil([&] { return !time->calendarWidget()->isVisible(); }));
    EXPECT_EQ(time->dateTime(), shown);
  }
}

TEST_F(DialogKeyboardTest, FirstDownInTheVersionListSelectsTheFirstEntry) {
  // With one entry the first is also the last, which is where moving by one row too many would
  // show.
  for (int entries : {1, 2, 3}) {
    SCOPED_TRACE(entries);
    // A fresh dialog each round, so no entries or selection carry over.
    Open();
    auto* versions = Get<QListWidget>(kVersionList);
    for (int i = 0; i < entries; ++i) versions->addItem(QStringLiteral("fw-%1.zip").arg(i));
    Get(kSendVersion)->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusId(), kVersionList);
    // Arriving by Tab alone selects nothing; otherwise the first Down would move on to the second
    // entry.
    EXPECT_TRUE(versions->selectedItems().isEmpty());
    // One press more than there are entries: with three, the selected rows are 0, 1, 2 and 2.
    for (int row = 0; row < entries + 1; ++row) {
      Press(Qt::Key_Down);
      ASSERT_EQ(versions->selectedItems().size(), 1);
      // Down on the last entry keeps it.
      EXPECT_EQ(versions->row(versions->selectedItems().front()), std::min(row, entries - 1));
    }
    // From the last row, Up goes to row 1 of three entries; with a single entry, max(-1, 0) keeps
    // row 0.
    Press(Qt::Key_Up);
    EXPECT_EQ(versions->row(versions->selectedItems().front()), std::max(entries - 2, 0));
  }
  // Up as the first key selects the first entry too, and an empty list stays as it is.
  Open();
  auto* versions = Get<QListWidget>(kVersionList);
  Get(kVersionList)->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_Down);
  EXPECT_TRUE(versions->selectedItems().isEmpty());
  versions->addItems({QStringLiteral("a.zip"), QStringLiteral("b.zip")});
  // The Down pressed on the empty list must leave nothing behind that makes this key start
  // elsewhere than at the top.
  Press(Qt::Key_Up);
  ASSERT_EQ(versions->selectedItems().size(), 1);
  EXPECT_EQ(versions->selectedItems().front()->text(), QStringLiteral("a.zip"));
}

TEST_F(DialogKeyboardTest, SpaceOnConnectConnectsAndTheFocusWaitsForTheButton) {
  SimulatorOptions simulator;
  simulator.type = 2;
  SimulatedDispenser sim(simulator);
  Open();
  Get<QLineEdit>(kIp)->setText(QStringLiteral("127.0.0.1"));
  Get<QLineEdit>(kPort)->setText(QString::number(sim.port()));
  // Has to match the type the simulator was started with.
  Get<QComboBox>(kType)->setCurrentIndex(2);

  // Records every stop of the focus, because a brief detour would not show in the final position.
  std::vector<QWidget*> focused;
  // Its destruction disconnects the lambda. The dialog outlives the test body, so a later focus
  // change could otherwise write to a vector that no longer exists.
  QObject listening;  // goes before `focused` does
  QObject::connect(qApp, &QApplication::focusChanged, &listening,
                   [&](QWidget*, QWidget* now) { focused.push_back(now); });
  Get(kLog)->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_Tab);
  ASSERT_EQ(FocusId(), kConnect);
  Press(Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([&] { return dialog_->Session().IsConnected(); }, 15s)) << sim.output();
  // The connection can be up before the button is enabled again, so this is waited for separately.
  ASSERT_TRUE(WaitUntil([&] { return Get<QPushButton>(kConnect)->isEnabled(); }));
  EXPECT_EQ(FocusId(), kConnect);
  for (QWidget* widget : focused) {
    // When a focused widget is disabled, Qt passes the focus to the next one in the tab order,
    // here the activation type list. A Space pressed then would open that list.
    EXPECT_NE(widget, Get(kActivationType)) << "the focus went to the activation type list";
  }

  // A second Space connects again rather than opening a list.
  const std::size_t logins = sim.eventsOfKind("login").size();
  Press(Qt::Key_Space);
  EXPECT_FALSE(Get<QComboBox>(kActivationType)->view()->isVisible());
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Both conditions are needed: the button may still be enabled just after the key press,
        // and the new login arrives before the attempt has ended.
        return Get<QPushButton>(kConnect)->isEnabled() && sim.eventsOfKind("login").size() > logins;
      },
      15s))
      << sim.output();
  EXPECT_EQ(FocusId(), kConnect);
}

}  // namespace
}  // namespace ulvek::testing
