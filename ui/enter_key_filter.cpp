/*
 * Sees each key press in the application and stops Return and Enter when they are aimed at one
 * window.
 */
#include "ui/enter_key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ulvek {

EnterKeyFilter::EnterKeyFilter(QWidget* window) : QObject(window), window_(window) {}

void EnterKeyFilter::Install(QWidget* window) {
  qApp->installEventFilter(new EnterKeyFilter(window));
}

bool EnterKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) {
    return false;
  }
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // A message box over this window is a window of its own, so Enter still works there.
  if (widget == nullptr || widget->window() != window_) {
    return false;
  }
  return true;
}

}  // namespace ulvek
