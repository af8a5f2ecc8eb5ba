#include "station/station_run.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "firmware/shared_firmware.h"
#include "firmware/unpacker.h"
#include "firmware/version_preparation.h"
#include "platform/process.h"
#include "platform/scratch_folders.h"
#include "station/dispenser_driver.h"
#include "station/run_history.h"
#include "station/run_texts.h"

namespace ulvek::station {
namespace {

namespace fs = std::filesystem;

// How often a dispenser that waits for its turn looks at the run's interrupt flag and deadline.
constexpr std::chrono::milliseconds kWakeInterval{100};

}  // namespace

struct StationRun::State {
  enum class Phase { kWaiting, kRunning, kDone };

  struct Dispenser {
    DispenserPlan plan;
    Phase phase = Phase::kWaiting;
    std::atomic<bool> stopped{false};
    std::unique_ptr<RunHistory> history;
    DispenserOutcome outcome;
    std::thread thread;
  };

  State(std::vector<DispenserPlan> plans, SessionOptions options, RunLimits runLimits,
        StationRunEvents& runEvents, std::size_t atOnce)
      : common(std::move(options)), limits(runLimits), events(runEvents), dispensers(plans.size()) {
    for (std::size_t i = 0; i < plans.size(); ++i) dispensers[i].plan = std::move(plans[i]);
    const std::size_t all = std::min(dispensers.size(), kMostAtOnce);
    slots = atOnce == 0 ? all : std::min(atOnce, kMostAtOnce);
    if (common.sharedFirmware == nullptr) common.sharedFirmware = &sharedFirmware;
  }

  // True when dispenser `index` may take a slot now: one is free and nobody before it waits.
  bool TurnOf(std::size_t index) const {
    if (running >= slots) return false;
    for (std::size_t j = 0; j < index; ++j) {
      if (dispensers[j].phase == Phase::kWaiting) return false;
    }
    return true;
  }

  bool RunInterrupted() const {
    return limits.interrupted != nullptr && limits.interrupted->load();
  }

  // How a dispenser ends that never got its turn.
  DispenserOutcome NotStarted(const Dispenser& dispenser) const {
    const auto say = [this](const Text& text) { return std::string(Pick(text, common.language)); };
    if (dispenser.stopped.load() || RunInterrupted()) {
      const bool terminated = RunInterrupted() && limits.interruptSignal != nullptr &&
                              limits.interruptSignal->load() == SIGTERM;
      return {
          terminated ? DispenserResult::kTerminated : DispenserResult::kInterrupted,
          say(texts::kFailedPrefix) + say(terminated ? texts::kTerminated : texts::kInterrupted)};
    }
    return {DispenserResult::kTimedOut, say(texts::kFailedPrefix) + say(texts::kTimedOut)};
  }

  // Waits for dispenser `index`'s turn; false when it must not start at all.
  bool AwaitTurn(std::size_t index) {
    Dispenser& dispenser = dispensers[index];
    std::unique_lock lock(mutex);
    for (;;) {
      if (dispenser.stopped.load() || RunInterrupted() ||
          std::chrono::steady_clock::now() >= limits.deadline) {
        dispenser.phase = Phase::kDone;
        changed.notify_all();
        return false;
      }
      if (TurnOf(index)) {
        dispenser.phase = Phase::kRunning;
        ++running;
        return true;
      }
      changed.wait_until(
          lock, std::min(limits.deadline, std::chrono::steady_clock::now() + kWakeInterval));
    }
  }

  void Drive(std::size_t index) {
    Dispenser& dispenser = dispensers[index];
    if (AwaitTurn(index)) {
      events.DispenserStarted(index);
      SessionOptions options = common;
      // Each dispenser's command, reply and script files in a folder of its own.
      options.localFolder = common.localFolder / std::to_string(index + 1);
      std::error_code ignored;
      const bool made = fs::create_directory(options.localFolder, ignored);
      const fs::path folder = options.localFolder;
      dispenser.outcome = RunDispenser(dispenser.plan, std::move(options), events.EventsOf(index),
                                       limits, *dispenser.history, &dispenser.stopped);
      // Its session is gone: its files go now, here rather than all at once at the run's end
      // (where a window's event loop would wait for them).
      if (made) fs::remove_all(folder, ignored);
      std::lock_guard lock(mutex);
      --running;
      dispenser.phase = Phase::kDone;
      changed.notify_all();
    } else {
      dispenser.outcome = NotStarted(dispenser);
      dispenser.history->Finished(dispenser.outcome);
    }
    events.DispenserFinished(index, dispenser.outcome);
    bool last = false;
    {
      std::lock_guard lock(mutex);
      last = ++finishedCount == dispensers.size();
    }
    if (!last) return;
    // Nobody is left to send what is still being prepared, and nobody needs what was.
    preparationCancelled.store(true);
    if (preparer.joinable()) preparer.join();
    if (common.sharedFirmware == &sharedFirmware) sharedFirmware.Clear();
    std::vector<DispenserOutcome> outcomes;
    outcomes.reserve(dispensers.size());
    for (const Dispenser& each : dispensers) outcomes.push_back(each.outcome);
    events.RunFinished(outcomes);
    std::lock_guard lock(mutex);
    runFinished = true;
    changed.notify_all();
  }

  // Unscrambles and unpacks each package of the run once, beside the first connects, in the
  // shared firmware the sessions take it from. A preparation that fails is left to each session,
  // which then prepares on its own and reports what went wrong as it would alone.
  void StartPreparations() {
    if (common.sharedFirmware == nullptr) return;
    std::vector<std::string> versions;
    std::set<std::string> seen;
    for (const Dispenser& dispenser : dispensers) {
      const std::string& version = dispenser.plan.packageName;
      if (dispenser.plan.resetOnly || version.empty() || !seen.insert(version).second) continue;
      if (common.sharedFirmware->Claim(version)) versions.push_back(version);
    }
    if (versions.empty()) return;
    VersionPreparation how;
    how.downloadFolder = common.downloadFolder;
    how.packageFactor = common.deploy.packageFactor;
    how.scriptFolder = common.localFolder / "package";
    how.unpackerFolder = common.unpackerFolder;
    how.unpackTimeout = common.unpackTimeout;
    std::error_code ignored;
    const bool made = fs::create_directory(how.scriptFolder, ignored);
    preparer = std::thread([this, how, versions, made] {
      for (const std::string& version : versions) {
        common.sharedFirmware->PrepareClaimed(
            version, preparationCancelled,
            [&](Unpacker& unpacker, const fs::path& scratch, UnpackedFirmware& made) {
              PreparedVersion prepared =
                  PrepareVersion(how, version, unpacker, scratch, preparationCancelled);
              made = std::move(prepared.firmware);
              return prepared.end == PreparationEnd::kReady;
            });
      }
      std::error_code ignored;
      if (made) fs::remove(how.scriptFolder, ignored);  // empty once the scripts are deleted
    });
  }

  SessionOptions common;
  RunLimits limits;
  StationRunEvents& events;
  // Dispensers that get the same package share one unscrambled and unpacked copy of it.
  SharedFirmware sharedFirmware;
  std::vector<Dispenser> dispensers;
  std::size_t slots = 0;
  bool started = false;
  std::atomic<bool> preparationCancelled{false};
  std::thread preparer;
  std::thread starter;  // opens the attempts and starts the dispensers' threads

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
  std::size_t finishedCount = 0;
  bool runFinished = false;
};

StationRun::StationRun(std::vector<DispenserPlan> plans, SessionOptions common, RunLimits limits,
                       StationRunEvents& events, std::size_t atOnce)
    : state_(std::make_unique<State>(std::move(plans), std::move(common), limits, events, atOnce)) {
}

StationRun::~StationRun() {
  StopAll();
  Wait();
}

void StationRun::Start() {
  State& state = *state_;
  if (state.started) return;
  state.started = true;
  state.StartPreparations();
  // The attempts are opened one after another, so the history lists them in the plans' order
  // whichever dispenser gets going first; each dispenser starts once its attempt is open. On a
  // thread of its own, so that the caller (a window's event loop) does not wait for the history.
  state.starter = std::thread([&state] {
    for (std::size_t i = 0; i < state.dispensers.size(); ++i) {
      state.dispensers[i].history = std::make_unique<RunHistory>(
          state.dispensers[i].plan, state.events.EventsOf(i), state.common.language);
      state.dispensers[i].thread = std::thread([&state, i] { state.Drive(i); });
    }
  });
  if (state.dispensers.empty()) {
    state.events.RunFinished({});
    std::lock_guard lock(state.mutex);
    state.runFinished = true;
  }
}

void StationRun::Stop(std::size_t index) {
  State& state = *state_;
  if (index >= state.dispensers.size()) return;
  state.dispensers[index].stopped.store(true);
  std::lock_guard lock(state.mutex);
  state.changed.notify_all();
}

void StationRun::StopAll() {
  State& state = *state_;
  for (State::Dispenser& dispenser : state.dispensers) dispenser.stopped.store(true);
  std::lock_guard lock(state.mutex);
  state.changed.notify_all();
}

bool StationRun::Finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->runFinished;
}

std::vector<DispenserOutcome> StationRun::Wait() {
  State& state = *state_;
  std::vector<DispenserOutcome> outcomes;
  if (state.starter.joinable()) state.starter.join();
  for (State::Dispenser& dispenser : state.dispensers) {
    if (dispenser.thread.joinable()) dispenser.thread.join();
    outcomes.push_back(dispenser.outcome);
  }
  // The preparer is joined by the dispenser that finished last.
  return outcomes;
}

struct PrivateRunFolder::Held {
  fs::path path;
  platform::FolderHold hold;
};

PrivateRunFolder::PrivateRunFolder() : held_(std::make_unique<Held>()) {
  held_->path = platform::MakePrivateTempFolder(kRunFolderPrefix);
  platform::FolderHold::Result result{};
  if (!held_->path.empty()) held_->hold = platform::FolderHold::Take(held_->path, true, result);
}

PrivateRunFolder::~PrivateRunFolder() {
  if (held_->path.empty()) return;
  held_->hold.Release();
  std::error_code ignored;
  fs::remove_all(held_->path, ignored);
}

const fs::path& PrivateRunFolder::path() const { return held_->path; }

}  // namespace ulvek::station
