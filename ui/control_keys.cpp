#include "ui/control_keys.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QObject>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace ulvek {
namespace {

// Calls `handle` for each key press aimed at the control it is installed on; a true result
// swallows the key.
class KeyPressFilter : public QObject {
 public:
  KeyPressFilter(QWidget* control, std::function<bool(const QKeyEvent&)> handle)
      : QObject(control), handle_(std::move(handle)) {
    control->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) {
      return QObject::eventFilter(watched, event);
    }
    return handle_(*static_cast<QKeyEvent*>(event));
  }

 private:
  std::function<bool(const QKeyEvent&)> handle_;
};

bool HasOtherModifiers(const QKeyEvent& key, Qt::KeyboardModifiers allowed) {
  return (key.modifiers() & ~(allowed | Qt::KeypadModifier)) != Qt::NoModifier;
}

}  // namespace

void LeaveOnTab(QWidget* control) {
  new KeyPressFilter(control, [control](const QKeyEvent& key) {
    if (key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab) {
      return false;
    }
    if (HasOtherModifiers(key, Qt::ShiftModifier | Qt::ControlModifier)) {
      return false;
    }
    const bool back = key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier);
    // A plain Tab handed to the window moves the focus along the window's own tab order.
    QKeyEvent plain(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(control->window(), &plain);
    return true;
  });
}

void SelectWithFirstArrow(QListWidget* list) {
  new KeyPressFilter(list, [list](const QKeyEvent& key) {
    if ((key.key() != Qt::Key_Down && key.key() != Qt::Key_Up) ||
        HasOtherModifiers(key, Qt::NoModifier) || list->count() == 0 ||
        !list->selectedItems().isEmpty()) {
      return false;
    }
    // Taking the focus made an entry current without selecting it; the first arrow selects that
    // entry rather than the one after it.
    const int row = list->currentRow() >= 0 ? list->currentRow() : 0;
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    return true;
  });
}

void MoveByField(QDateTimeEdit* edit) {
  new KeyPressFilter(edit, [edit](const QKeyEvent& key) {
    if ((key.key() != Qt::Key_Left && key.key() != Qt::Key_Right) ||
        HasOtherModifiers(key, Qt::NoModifier) || edit->sectionCount() == 0) {
      return false;
    }
    const int step = key.key() == Qt::Key_Right ? 1 : -1;
    const int field = std::clamp(edit->currentSectionIndex() + step, 0, edit->sectionCount() - 1);
    edit->setCurrentSectionIndex(field);
    edit->setSelectedSection(edit->sectionAt(field));
    return true;
  });
}

void OpenCalendarByKeyboard(QDateTimeEdit* edit) {
  new KeyPressFilter(edit, [edit](const QKeyEvent& key) {
    const bool altDown = key.key() == Qt::Key_Down && (key.modifiers() & Qt::AltModifier) &&
                         !HasOtherModifiers(key, Qt::AltModifier);
    const bool f4 = key.key() == Qt::Key_F4 && !HasOtherModifiers(key, Qt::NoModifier);
    if ((!altDown && !f4) || !edit->calendarPopup() || !edit->isEnabled()) {
      return false;
    }
    // The edit opens its calendar on a press of its arrow and has no call of its own for it, so
    // the press is made here, where the style draws the arrow.
    QStyleOptionComboBox option;
    option.initFrom(edit);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow =
        edit->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, edit);
    const QPointF at = arrow.isValid() ? QPointF(arrow.center())
                                       : QPointF(edit->width() - 4, edit->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, edit->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &press);
    return true;
  });
}

}  // namespace ulvek
