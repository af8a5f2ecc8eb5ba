/*
 * Checks a log that writes messages into a plain-text pane, first on a bare pane and last through
 * the dialog that holds one. A message adds its text and a line break, so the block counts
 * expected here include the empty line after the last break. Other tests cover the 1000-line
 * limit, the operator's own typing and caret, and layout. Messages from other threads may show up
 * later, so those tests poll for them.
 */
#include "ui/operation_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <thread>

#include "tests/ui/gui_test_support.h"
#include "tests/ui/main_dialog_ids.h"
#include "ui/main_dialog.h"

namespace ulvek::testing {
namespace {

class OperationLogTest : public ::testing::Test {
 protected:
  // The log is given the address of pane_, which is built first because members are initialised in
  // declaration order; keep log_ declared after it.
  OperationLogTest() : log_(new OperationLog(&pane_)) {}

  QString Text() const { return pane_.toPlainText(); }
  int Lines() const { return pane_.document()->blockCount(); }

  QPlainTextEdit pane_;
  OperationLog* log_;  // owned by the pane
};

TEST_F(OperationLogTest, EachMessageBecomesOneLine) {
  EXPECT_EQ(Lines(), 1);
  log_->Append(QStringLiteral("first"));
  EXPECT_EQ(Text(), QStringLiteral("first\n"));
  EXPECT_EQ(Lines(), 2);
  log_->Append(QString());
  log_->Append(QStringLiteral("third"));
  EXPECT_EQ(Text(), QStringLiteral("first\n\nthird\n"));
  EXPECT_EQ(Lines(), 4);
}

TEST_F(OperationLogTest, MarkupAndBreaksAreShownAsTheyAre) {
  log_->Append(QStringLiteral("<b>bold?</b> &amp; <a href=\"x\">link</a>"));
  EXPECT_EQ(Text(), QStringLiteral("<b>bold?</b> &amp; <a href=\"x\">link</a>\n"));
  pane_.clear();
  // CR LF, lone LF and lone CR each break the line once.
  log_->Append(QStringLiteral("a\r\nb\nc\rd"));
  EXPECT_EQ(Text(), QStringLiteral("a\nb\nc\nd\n"));
  EXPECT_EQ(Lines(), 5);
}

TEST_F(OperationLogTest, PaneIsEmptiedWhenItReachesTheLineLimit) {
  // Both sides of the limit: message 999 finds 999 lines and is added, while the next finds 1000
  // and empties the pane before it is written.
  for (int i = 1; i <= 999; ++i) {
    log_->Append(QString::number(i));
  }
  EXPECT_EQ(Lines(), 1000);  // 999 messages and the empty line after the last break
  EXPECT_TRUE(Text().startsWith(QStringLiteral("1\n2\n")));
  EXPECT_TRUE(Text().endsWith(QStringLiteral("998\n999\n")));
  log_->Append(QStringLiteral("1000"));
  EXPECT_EQ(Text(), QStringLiteral("1000\n"));
  EXPECT_EQ(Lines(), 2);
}

TEST_F(OperationLogTest, MultiLineMessagesAndTypedTextCountTowardsTheLimit) {
  pane_.setPlainText(QStringLiteral("typed by the operator"));
  for (int i = 0; i < 499; ++i) {
    log_->Append(QStringLiteral("two\nlines"));
  }
  // The typed line holds the first message's first part; 1 + 499 * 2 lines.
  EXPECT_EQ(Lines(), 999);
  // At 999 lines the pane is one below the limit, so this message is kept whole: 999 + 2 = 1001.
  log_->Append(QStringLiteral("x\ny"));
  EXPECT_EQ(Lines(), 1001);  // counted before the message, not after
  log_->Append(QStringLiteral("next"));
  EXPECT_EQ(Text(), QStringLiteral("next\n"));
}

TEST_F(OperationLogTest, NewLinesGoToTheEndWhereverTheOperatorsCaretIs) {
  pane_.setPlainText(QStringLiteral("typed text"));
  QTextCursor caret = pane_.textCursor();
  caret.setPosition(2);
  caret.setPosition(5, QTextCursor::KeepAnchor);
  pane_.setTextCursor(caret);

  log_->Append(QStringLiteral("logged"));
  EXPECT_EQ(Text(), QStringLiteral("typed textlogged\n"));
  EXPECT_EQ(pane_.textCursor().anchor(), 2);
  EXPECT_EQ(pane_.textCursor().position(), 5);
  EXPECT_EQ(pane_.textCursor().selectedText(), QStringLiteral("ped"));

  // The operator goes on typing at the caret; the next message still lands at the end.
  pane_.show();
  pane_.setFocus();
  // The selection must still be active here: the first Z replaces "ped", where a collapsed caret
  // would only insert beside it.
  QTest::keyClicks(&pane_, QStringLiteral("ZZ"));
  log_->Append(QStringLiteral("again"));
  EXPECT_EQ(Text(), QStringLiteral("tyZZ textlogged\nagain\n"));
}

// Typing alone could be undone, but a message ends that for the typed text too, so undo() has to
// leave both in place.
TEST_F(OperationLogTest, LoggedLinesCannotBeUndone) {
  pane_.show();
  pane_.setFocus();
  QTest::keyClicks(&pane_, QStringLiteral("abc"));
  log_->Append(QStringLiteral("logged"));
  EXPECT_FALSE(pane_.document()->isUndoAvailable());
  pane_.undo();
  EXPECT_EQ(Text(), QStringLiteral("abclogged\n"));
}

TEST_F(OperationLogTest, NewLineIsScrolledIntoView) {
  pane_.resize(300, 120);
  pane_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane_));
  for (int i = 0; i < 100; ++i) {
    log_->Append(QStringLiteral("line %1").arg(i));
  }
  QScrollBar* bar = pane_.verticalScrollBar();
  // Without a scroll range the check below would pass trivially, as 0 == 0.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_TRUE(WaitUntil([&] { return bar->value() == bar->maximum(); }));
}

// English messages keep the full-width "！", Chinese ones mix scripts; every line is as tall as
// any other.
TEST_F(OperationLogTest, EveryLineHasTheSameHeight) {
  pane_.resize(600, 300);
  pane_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane_));
  const QString lines[] = {
      QStringLiteral("Connecting Dispenser..."),
      QString::fromUtf8("Connect Dispenser Successfully！"),
      QString::fromUtf8("连接油机成功！"),
      QStringLiteral("Download Successfully !"),
      QString::fromUtf8("返回结果失败:bad image. 油机升级失败"),
  };
  for (const QString& line : lines) log_->Append(line);
  // Taken from each line's own layout: the pane adds its margin below the last (empty) line.
  const auto height = [](const QTextBlock& block) {
    return block.layout()->boundingRect().height();
  };
  const QTextDocument* document = pane_.document();
  const qreal first = height(document->firstBlock());
  // Rules out blocks not laid out yet, whose equal heights of 0 would satisfy the loop.
  EXPECT_GT(first, 0);
  for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
    EXPECT_EQ(height(block), first) << block.text().toStdString();
  }
}

TEST_F(OperationLogTest, CallsFromOtherThreadsArriveInOrder) {
  constexpr int kCount = 300;
  std::thread worker([this] {
    for (int i = 0; i < kCount; ++i) {
      log_->Append(QString::number(i));
    }
  });
  // This thread handles no events while it sits in join(), so an Append that waited for it would
  // deadlock here. The 300 messages also stay below the line limit, so none is cleared away.
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return Lines() == kCount + 1; }));
  QStringList expected;
  for (int i = 0; i < kCount; ++i) expected << QString::number(i);
  EXPECT_EQ(Text(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// The angle brackets must come through the dialog as plain text too. Three blocks are the two
// messages and the empty last line.
TEST(MainDialogLog, AppendLogWritesToTheLogPane) {
  ScratchFolder work;
  WorkingFolder inWork(work.path());
  CUlvekFtpToolDlg dialog(ExampleDeploy());
  dialog.AppendLog("connected <ok>");
  std::thread([&dialog] { dialog.AppendLog("from a worker"); }).join();
  auto* pane = Control<QPlainTextEdit>(&dialog, main_ids::kLog);
  ASSERT_TRUE(WaitUntil([&] { return pane->document()->blockCount() == 3; }));
  EXPECT_EQ(pane->toPlainText(), QStringLiteral("connected <ok>\nfrom a worker\n"));
}

}  // namespace
}  // namespace ulvek::testing
