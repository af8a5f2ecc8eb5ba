#pragma once

#include <QObject>

class QWidget;

namespace ulvek {

// Swallows the Enter and Return keys for one window and everything inside it, so that no button
// is pressed and no edit (the log pane included) receives a line break from the keyboard. Tab,
// the arrow keys and Escape keep their usual meaning.
//
// The filter watches the whole application rather than each child, so that widgets created later
// (the inner editor of a date-time control, for one) are covered too; it only acts on key events
// aimed at its own window. It removes itself when the window goes.
class EnterKeyFilter : public QObject {
 public:
  static void Install(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit EnterKeyFilter(QWidget* window);
  QWidget* window_;
};

}  // namespace ulvek
