#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "session/dispenser_session.h"
#include "session/session_events.h"
#include "session/settings_memory.h"

namespace ulvek::station {

// The most dispensers a station run drives at once.
inline constexpr std::size_t kMostAtOnce = 32;

// What to do with one dispenser.
struct DispenserPlan {
  std::string label;  // "<ip>:<port>" (after the station's name for it, when it has one)
  ConnectRequest connect;
  Activation activation;
  ResetMode resetMode = ResetMode::kAutomatic;
  // conn.ini, where the run remembers the choices its options set (`remember`) as the dialog
  // would; none when empty (a station run remembers nothing).
  std::optional<std::filesystem::path> settingsPath;
  RememberedKeys remember;
  std::string portText;    // the port as it was given, as conn.ini keeps it
  bool resetOnly = false;  // only the reset command and its reply
  std::string packageName;
  std::chrono::milliseconds pollPeriod{2000};
  // The service history, shared by the run's dispensers; none when null.
  history::HistoryStore* history = nullptr;
  std::string frontEnd = "command-line";  // as the history names who ran the attempt
  std::string station;                    // the station file's name, when the run reads one
  std::string dispenserName;              // the station's name for this dispenser
};

// When a whole run must stop: the overall deadline, or an interrupt from outside (a signal).
struct RunLimits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* interrupted = nullptr;
  const std::atomic<int>* interruptSignal = nullptr;  // which signal interrupted (SIGINT, SIGTERM)
};

// How one dispenser's run ended, in the station's terms; the command line maps each to its exit
// status one to one.
enum class DispenserResult {
  kSucceeded,      // the last step asked for was reported successful
  kLocalFailure,   // a problem on this computer
  kLoginRefused,   // the dispenser refused the FTP account
  kConnectFailed,  // no connection, or its transfer folder was not found
  kSendFailed,     // the version or a command file could not be uploaded
  kStepRefused,    // a reply that did not say "ACK", could not be fetched or read
  kTimedOut,       // the run's time limit ran out
  kInterrupted,    // stopped: by the operator (one row or all) or by SIGINT
  kTerminated,     // stopped by SIGTERM
};

struct DispenserOutcome {
  DispenserResult result = DispenserResult::kLocalFailure;
  std::string text;  // the result line, in the run's language; a stop says what was stored already
  bool succeeded() const { return result == DispenserResult::kSucceeded; }
};

// What a station run tells its front end. Every call comes on the thread of the dispenser it
// names (RunFinished on the thread that ended last, the history's notes while it opens an attempt
// on the thread that starts the run's dispensers); a front end that draws hands them on.
class StationRunEvents {
 public:
  virtual ~StationRunEvents() = default;
  // The events of dispenser `index`'s session, in order, after the service history has heard
  // each. Also carries the history's own notes for that dispenser (AppendLog).
  virtual SessionEvents& EventsOf(std::size_t index) = 0;
  // Dispenser `index` got its turn (with a limit of dispensers at once, the others wait).
  virtual void DispenserStarted(std::size_t index) { (void)index; }
  // Dispenser `index` is done; its session and connection are closed.
  virtual void DispenserFinished(std::size_t index, const DispenserOutcome& outcome) {
    (void)index;
    (void)outcome;
  }
  // Every dispenser of the run is done.
  virtual void RunFinished(const std::vector<DispenserOutcome>& outcomes) { (void)outcomes; }
};

// The upgrade of several dispensers at once, each on a session of its own: the service history
// opens their attempts in the plans' order when the run starts, the package is unscrambled and
// unpacked once for all of them (starting with the run, beside the first connects), and at most
// `atOnce` dispensers are driven at a time.
class StationRun {
 public:
  // `common` holds what every session shares (language, deployment settings, unpacker folder);
  // its `localFolder` is the run's private folder, in which each dispenser gets one of its own.
  // `atOnce`: 0 for all, never more than kMostAtOnce.
  StationRun(std::vector<DispenserPlan> plans, SessionOptions common, RunLimits limits,
             StationRunEvents& events, std::size_t atOnce = 0);
  // Stops what still runs, and waits for it.
  ~StationRun();
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;

  // Returns at once: a thread of the run's own opens the attempts in the service history, one
  // after another in the plans' order, and starts each dispenser once its attempt is open.
  void Start();
  // Stops dispenser `index` alone as an interrupt: a waiting one never starts, a running one
  // ends with what it had already stored on the dispenser said in its outcome.
  void Stop(std::size_t index);
  void StopAll();
  // True once every dispenser is done.
  bool Finished() const;
  // Waits until every dispenser is done; their outcomes in the plans' order.
  std::vector<DispenserOutcome> Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A folder only this user can read, for the command, reply and script files of a run's sessions.
// Held while the run lasts (a later start removes it when a killed run left it behind), and
// removed with everything in it at the end. Empty path when it could not be made.
class PrivateRunFolder {
 public:
  PrivateRunFolder();
  ~PrivateRunFolder();
  PrivateRunFolder(const PrivateRunFolder&) = delete;
  PrivateRunFolder& operator=(const PrivateRunFolder&) = delete;
  const std::filesystem::path& path() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace ulvek::station
