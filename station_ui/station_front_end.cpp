/*
 * Carries the events of a station run from its worker threads to the user-interface thread. Each
 * dispenser has a RowEvents that turns session calls into changes of its pending RowNews through
 * Note. The first change queues one delivery, and later changes join it until DeliverNews empties
 * the pending news and hands it on. One mutex guards the pending news and both flags.
 */
#include "station_ui/station_front_end.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace ulvek {

namespace {

// "Send version: succeeded", in the history's words for steps and outcomes.
std::string StepStatus(Language language, SessionStep step, StepOutcome outcome) {
  return std::string(Pick(WordsOf(step).label, language)) + ": " +
         std::string(Pick(WordsOf(outcome).label, language));
}

}  // namespace

class StationFrontEnd::RowEvents final : public SessionEvents {
 public:
  RowEvents(StationFrontEnd& owner, std::size_t index) : owner_(owner), index_(index) {}

  void AppendLog(const std::string& line) override {
    // Capturing by reference works because Note runs the change before it returns.
    owner_.Note(index_, [&](RowNews& news) { news.logLines.push_back(line); });
  }
  // No message box holds a dispenser of the station: the message is logged and shown as the
  // row's status.
  void ShowMessage(const std::string& text) override {
    owner_.Note(index_, [&](RowNews& news) {
      news.logLines.push_back(text);
      news.status = text;
    });
  }
  void ShowNotice(const std::string& text) override { ShowMessage(text); }
  void UploadProgress(std::string_view remoteName, std::uint64_t sent,
                      std::uint64_t total) override {
    owner_.Note(index_, [&](RowNews& news) {
      // Overwrites the earlier counts: 100, 200 and 300 bytes reported before a delivery arrive as
      // 300 alone. The name is copied because the news outlives this call.
      news.progress = RowNews::Progress{std::string(remoteName), sent, total};
    });
  }
  void StageChanged(UpgradeStage from, UpgradeStage to) override {
    (void)from;
    owner_.Note(index_, [&](RowNews& news) { news.stage = to; });
  }
  void ReplyWaitUpdated(const ReplyWait& wait) override {
    owner_.Note(index_, [&](RowNews& news) { news.wait = wait; });
  }
  void StepFinished(const StepReport& report) override {
    owner_.Note(index_, [&](RowNews& news) {
      news.status = StepStatus(owner_.language_, report.step, report.outcome);
    });
  }

 private:
  StationFrontEnd& owner_;
  std::size_t index_;
};

StationFrontEnd::StationFrontEnd(std::size_t dispensers, Language language, NewsSink deliver,
                                 std::function<void()> runFinished)
    : language_(language),
      deliver_(std::move(deliver)),
      runFinished_(std::move(runFinished)),
      receiver_(std::make_unique<QObject>()),
      pending_(dispensers) {
  rows_.reserve(dispensers);
  for (std::size_t index = 0; index < dispensers; ++index) {
    rows_.push_back(std::make_unique<RowEvents>(*this, index));
  }
}

// Destroying receiver_ afterwards drops the calls still queued for it. The run must have stopped
// calling in by then, since the mutex and rows go too.
StationFrontEnd::~StationFrontEnd() { BeginShutdown(); }

void StationFrontEnd::BeginShutdown() {
  std::lock_guard lock(mutex_);
  // Set under the mutex, so that Note and RunFinished queue nothing more and a waiting DeliverNews
  // leaves its news undelivered.
  shuttingDown_ = true;
}

SessionEvents& StationFrontEnd::EventsOf(std::size_t index) { return *rows_.at(index); }

void StationFrontEnd::DispenserStarted(std::size_t index) {
  Note(index, [](RowNews& news) { news.started = true; });
}

void StationFrontEnd::DispenserFinished(std::size_t index,
                                        const station::DispenserOutcome& outcome) {
  Note(index, [&](RowNews& news) { news.outcome = outcome; });
}

void StationFrontEnd::RunFinished(const std::vector<station::DispenserOutcome>& outcomes) {
  (void)outcomes;
  std::lock_guard lock(mutex_);
  if (shuttingDown_) return;
  // After the last delivery, which was queued before this.
  QMetaObject::invokeMethod(
      receiver_.get(),
      [this] {
        // Hands over whatever is still pending first, so the sink has the last outcomes before
        // runFinished_ is called.
        DeliverNews();
        runFinished_();
      },
      Qt::QueuedConnection);
}

void StationFrontEnd::Note(std::size_t index, const std::function<void(RowNews&)>& change) {
  std::lock_guard lock(mutex_);
  if (shuttingDown_ || index >= pending_.size()) return;
  if (!pending_[index]) pending_[index].emplace();
  // Runs with the mutex held, so a change must be short and must not call Note, which would
  // deadlock.
  change(*pending_[index]);
  if (deliveryQueued_) return;
  deliveryQueued_ = true;
  QMetaObject::invokeMethod(
      receiver_.get(), [this] { DeliverNews(); }, Qt::QueuedConnection);
}

void StationFrontEnd::DeliverNews() {
  std::vector<std::pair<std::size_t, RowNews>> news;
  {
    std::lock_guard lock(mutex_);
    // Cleared under the same lock that empties the slots; a change arriving afterwards therefore
    // queues a new delivery instead of being left behind.
    deliveryQueued_ = false;
    if (shuttingDown_) return;
    for (std::size_t index = 0; index < pending_.size(); ++index) {
      if (pending_[index]) news.emplace_back(index, std::move(*pending_[index]));
      pending_[index].reset();
    }
  }
  // Called without the lock, so workers can go on noting and the sink may call BeginShutdown. The
  // news can be empty when an earlier delivery took it all.
  if (!news.empty()) deliver_(std::move(news));
}

}  // namespace ulvek
