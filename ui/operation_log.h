#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

namespace ulvek {

// The operation log pane of the main dialog: one plain-text line per logged message, emptied
// when it reaches the line limit. The pane is not read-only; whatever the operator types there
// stays (and counts) until the pane is emptied, and never decides where new lines go.
class OperationLog : public QObject {
 public:
  // Counted the way the pane counts: the empty line after the last break is a line too, so one
  // line per message keeps at most kLineLimit - 1 messages.
  static constexpr int kLineLimit = 1000;

  // The log lives as long as `pane`.
  explicit OperationLog(QPlainTextEdit* pane);

  // Appends `text` and a line break. May be called from any thread: the work is done on the
  // pane's thread, in the order of the calls from each thread. Markup is shown as typed.
  void Append(const QString& text);

  int LineCount() const;

 private:
  void AppendNow(const QString& text);
  void ScrollToBottom();

  QPlainTextEdit* pane_;
};

}  // namespace ulvek
