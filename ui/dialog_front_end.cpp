/*
 * Moves session reports from the calling thread to the thread on which receiver_ was made, by
 * queueing small actions in Qt's event loop. Reports about what to remember skip the queue and go
 * straight to memory_ on the caller's thread. One mutex guards the shutdown flag, the latest
 * progress and the mark that a message box has closed; the condition variable wakes a caller
 * waiting for that box.
 */
#include "ui/dialog_front_end.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

#include "session/session_actions.h"

namespace ulvek {

DialogFrontEnd::DialogFrontEnd(Surface surface, std::filesystem::path settingsPath)
    : surface_(std::move(surface)),
      memory_(std::move(settingsPath)),
      receiver_(std::make_unique<QObject>()) {}

DialogFrontEnd::~DialogFrontEnd() { BeginShutdown(); }

void DialogFrontEnd::BeginShutdown() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a waiter between testing its condition and going to sleep cannot
    // miss the wake-up.
    shuttingDown_ = true;
  }
  messageClosed_.notify_all();
}

bool DialogFrontEnd::ShuttingDown() const {
  std::lock_guard lock(mutex_);
  return shuttingDown_;
}

bool DialogFrontEnd::OnUiThread() const { return QThread::currentThread() == receiver_->thread(); }

void DialogFrontEnd::Post(std::function<void()> action) {
  if (ShuttingDown()) {
    return;
  }
  QMetaObject::invokeMethod(
      receiver_.get(),
      [this, action = std::move(action)] {
        // Tested again because shutdown may begin while the action is still in the queue.
        if (!ShuttingDown()) {
          action();
        }
      },
      Qt::QueuedConnection);
}

void DialogFrontEnd::AppendLog(const std::string& line) {
  Post([this, line] { surface_.appendLog(line); });
}

void DialogFrontEnd::Connected(const ConnectRequest& request) {
  if (ConnectOpensActivation(request)) OpenActivation();
}

void DialogFrontEnd::TransferFolderReached() { OpenActivation(); }

void DialogFrontEnd::OpenActivation() {
  Post([this] { surface_.activationOpened(); });
}

void DialogFrontEnd::CommandDelivered(const CommandDelivery& delivery) {
  memory_.CommandDelivered(delivery);
}

void DialogFrontEnd::StepFinished(const StepReport& report) { memory_.StepFinished(report); }

void DialogFrontEnd::BusyChanged(bool busy) {
  Post([this, busy] { surface_.busyChanged(busy); });
}

void DialogFrontEnd::UploadProgress(std::string_view remoteName, std::uint64_t sent,
                                    std::uint64_t total) {
  {
    std::lock_guard lock(mutex_);
    latestProgress_ = Progress{std::string(remoteName), sent, total};
    // While an action is queued, newer numbers only replace the stored ones: reports of 10, 20 and
    // 30 bytes before the dialog catches up give one drawing, with 30.
    if (progressQueued_) {
      return;
    }
    progressQueued_ = true;
  }
  Post([this] { ShowLatestProgress(); });
}

void DialogFrontEnd::StageChanged(UpgradeStage from, UpgradeStage to) {
  // An empty std::function throws when called, so a report the dialog does not follow is dropped
  // before queueing.
  if (!surface_.stageChanged) return;
  Post([this, from, to] { surface_.stageChanged(from, to); });
}

void DialogFrontEnd::ReplyWaitUpdated(const ReplyWait& wait) {
  if (!surface_.showReplyWait) return;
  Post([this, wait] { surface_.showReplyWait(wait); });
}

void DialogFrontEnd::ShowLatestProgress() {
  Progress progress;
  {
    std::lock_guard lock(mutex_);
    progress = latestProgress_;
    // Cleared under the same lock as the copy, so a report arriving during the drawing queues a
    // new action instead of being lost.
    progressQueued_ = false;
  }
  surface_.showUploadProgress(progress.name, progress.sent, progress.total);
}

void DialogFrontEnd::ShowNotice(const std::string& text) {
  // Opened rather than run: a box that ran its own event loop inside this queued call would hold
  // back the reports queued after it (the log lines of the passes that go on) until it closed.
  Post([this, text] { surface_.openMessage(text); });
}

void DialogFrontEnd::ShowMessage(const std::string& text) {
  // Waiting here would block the very event loop that has to run the queued box, so this thread
  // shows it directly.
  if (OnUiThread()) {
    if (!ShuttingDown()) {
      surface_.showMessage(text);
    }
    return;
  }
  // Shared with the queued action, which may run (or be dropped) after this call has returned.
  auto closed = std::make_shared<bool>(false);
  auto markClosed = [this, closed] {
    {
      std::lock_guard lock(mutex_);
      *closed = true;
    }
    messageClosed_.notify_all();
  };
  {
    std::lock_guard lock(mutex_);
    if (shuttingDown_) {
      return;
    }
  }
  QMetaObject::invokeMethod(
      receiver_.get(),
      [this, text, markClosed] {
        if (!ShuttingDown()) {
          surface_.showMessage(text);
        }
        // Runs even when the box was skipped, so the waiting caller is released either way.
        markClosed();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // The condition also covers a box closed before the wait starts, and wake-ups without cause.
  messageClosed_.wait(lock, [&] { return *closed || shuttingDown_; });
}

}  // namespace ulvek
