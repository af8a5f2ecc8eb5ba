#include "ui/operation_log.h"

#include <QFont>
#include <QFontDatabase>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

namespace ulvek {
namespace {

// A CR LF pair is one break; a lone CR or LF is one break as well.
QString WithPlainBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// A family that holds Latin letters, Chinese and the full-width punctuation the messages use, so
// that every line is set in one font. With a Latin-only font the "！" of an English message
// comes from a fallback font, and that line is taller than the others.
QString FamilyForAllLines() {
  static const QString family = [] {
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    const char* const preferred[] = {"Microsoft YaHei UI",  "Microsoft YaHei",
                                     "Noto Sans CJK SC",    "Source Han Sans SC",
                                     "WenQuanYi Micro Hei", "SimSun"};
    for (const char* name : preferred) {
      if (chinese.contains(QLatin1String(name), Qt::CaseInsensitive)) {
        return QString::fromLatin1(name);
      }
    }
    for (const QString& name : chinese) {
      if (!QFontDatabase::isPrivateFamily(name)) {
        return name;
      }
    }
    return QString();
  }();
  return family;
}

}  // namespace

OperationLog::OperationLog(QPlainTextEdit* pane) : QObject(pane), pane_(pane) {
  const QString family = FamilyForAllLines();
  if (!family.isEmpty()) {
    QFont font = pane_->font();
    font.setFamilies({family});
    pane_->setFont(font);
  }
}

void OperationLog::Append(const QString& text) {
  if (QThread::currentThread() == thread()) {
    AppendNow(text);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, text] { AppendNow(text); }, Qt::QueuedConnection);
}

int OperationLog::LineCount() const { return pane_->document()->blockCount(); }

void OperationLog::AppendNow(const QString& text) {
  if (LineCount() >= kLineLimit) {
    pane_->clear();
  }
  QTextDocument* document = pane_->document();
  // Logged lines are not the operator's edits: they must not be undoable. Switching the undo
  // stack off for the insertion also drops what was on it, as a non-undoable replacement does.
  document->setUndoRedoEnabled(false);
  // A cursor of our own, so the operator's caret and selection stay where they are.
  QTextCursor end(document);
  end.movePosition(QTextCursor::End);
  end.insertText(WithPlainBreaks(text) + QLatin1Char('\n'));
  document->setUndoRedoEnabled(true);
  // After the pane has laid out the new line.
  QMetaObject::invokeMethod(
      this, [this] { ScrollToBottom(); }, Qt::QueuedConnection);
}

void OperationLog::ScrollToBottom() {
  QScrollBar* bar = pane_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace ulvek
