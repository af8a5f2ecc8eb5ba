#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/session_events.h"
#include "settings/language.h"
#include "station/station_run.h"

class QObject;

namespace ulvek {

// What happened to one dispenser of a run since the window last looked.
struct RowNews {
  struct Progress {
    std::string name;
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
  };
  std::vector<std::string> logLines;  // the session's log lines and messages, in order
  bool started = false;
  std::optional<std::string> status;  // the latest stage words or message
  std::optional<UpgradeStage> stage;  // the latest stage
  std::optional<Progress> progress;   // only the latest counts
  std::optional<ReplyWait> wait;      // only the latest counts
  std::optional<station::DispenserOutcome> outcome;
};

// The station window's side of one station run. The run calls in on its dispensers' threads; what
// it says is gathered per dispenser and handed to the user-interface thread in one batch at a
// time, so that a station of 32 busy dispensers never floods the window's event queue: progress
// and waits coalesce to the latest, log lines keep their order. Messages never wait for the
// operator: they go to the dispenser's log and status.
class StationFrontEnd final : public station::StationRunEvents {
 public:
  // Called on the user-interface thread with the news of the dispensers (by their index in the
  // run) that have any.
  using NewsSink = std::function<void(std::vector<std::pair<std::size_t, RowNews>> news)>;

  // Must be constructed on the user-interface thread. `language` names the steps in the status.
  StationFrontEnd(std::size_t dispensers, Language language, NewsSink deliver,
                  std::function<void()> runFinished);
  ~StationFrontEnd() override;
  StationFrontEnd(const StationFrontEnd&) = delete;
  StationFrontEnd& operator=(const StationFrontEnd&) = delete;

  SessionEvents& EventsOf(std::size_t index) override;
  void DispenserStarted(std::size_t index) override;
  void DispenserFinished(std::size_t index, const station::DispenserOutcome& outcome) override;
  void RunFinished(const std::vector<station::DispenserOutcome>& outcomes) override;

  // From now on nothing more reaches the window.
  void BeginShutdown();

 private:
  class RowEvents;

  // Changes the pending news of dispenser `index` and makes sure a delivery is queued.
  void Note(std::size_t index, const std::function<void(RowNews&)>& change);
  void DeliverNews();

  Language language_;
  NewsSink deliver_;
  std::function<void()> runFinished_;
  std::vector<std::unique_ptr<RowEvents>> rows_;
  // Lives on the user-interface thread; queued deliveries run in its context and die with it.
  std::unique_ptr<QObject> receiver_;

  std::mutex mutex_;
  std::vector<std::optional<RowNews>> pending_;
  bool deliveryQueued_ = false;
  bool shuttingDown_ = false;
};

}  // namespace ulvek
