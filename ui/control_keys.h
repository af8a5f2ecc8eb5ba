#pragma once

class QDateTimeEdit;
class QListWidget;
class QWidget;

// Keyboard behaviour that some controls need so that a dialog can be worked with the keyboard
// alone, the way a technician knows it from the platform's own dialogs. Each call installs a small
// filter on the control, which lives as long as the control.
namespace ulvek {

// Tab and Shift+Tab, with or without Ctrl, move to the next or previous control of the window's
// tab order, whatever the control would otherwise do with them (type a tab, step through fields).
void LeaveOnTab(QWidget* control);

// While nothing is selected, the first Down or Up selects the current entry (the first one when
// there is none) instead of moving past it; from then on the keys move the selection as usual.
void SelectWithFirstArrow(QListWidget* list);

// Left and Right pick the previous or next field (year, month, ... seconds) and show it selected,
// so that Up and Down visibly change the field that is highlighted.
void MoveByField(QDateTimeEdit* edit);

// Alt+Down and F4 open the calendar of a date-time edit that has one, as in the platform's own
// date controls, instead of stepping a field down.
void OpenCalendarByKeyboard(QDateTimeEdit* edit);

}  // namespace ulvek
