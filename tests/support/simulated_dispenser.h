#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/server_process.h"

namespace ulvek::testing {

struct SimulatorOptions {
  int type = 2;                                // dispenser type the simulator plays, 0..4
  std::vector<std::string> extraArgs;          // fault switches and the like, passed as given
  std::optional<std::string> dynamicPassword;  // also accepted for the first user when set
  double replyDelaySeconds = 0.2;              // before each reply the agent writes
};

// One line of the simulator's events file: a flat JSON object. String values are unescaped;
// numbers, true, false and null keep their JSON spelling.
struct SimulatorEvent {
  std::map<std::string, std::string> fields;

  std::string kind() const { return field("event"); }
  std::string field(std::string_view name) const;  // empty when absent
};

// Nothing when the line is not a flat JSON object.
std::optional<SimulatorEvent> ParseSimulatorEvent(std::string_view line);

// The simulated dispenser (tools/dispenser_sim.py) on 127.0.0.1, with its own scratch file system
// and events file, stopped and removed when the object goes. It accepts the accounts of the
// example deployment file (deploy.example.ini) for the chosen type.
class SimulatedDispenser {
 public:
  explicit SimulatedDispenser(SimulatorOptions options = {});  // throws when it does not start

  unsigned short port() const { return process_->port(); }
  const std::filesystem::path& root() const { return root_; }  // the dispenser's file system
  std::filesystem::path transferFolder() const { return root_ / "home" / "ulvek" / "Transfer"; }

  std::vector<std::string> events() const;  // the complete JSON lines so far
  std::vector<SimulatorEvent> parsedEvents() const;
  std::vector<SimulatorEvent> eventsOfKind(std::string_view kind) const;
  // Names of the command files the agent accepted or rejected, in order ("" when it found none).
  std::vector<std::string> commandsReceived() const;

  // True once `relative` (below root()) exists. Replies appear whole; for uploads wait for the
  // "stored" event instead, since a file being received already exists.
  bool waitForFile(const std::filesystem::path& relative, std::chrono::milliseconds timeout) const;
  // True once at least `count` events of `kind` were logged.
  bool waitForEvent(std::string_view kind, std::chrono::milliseconds timeout,
                    std::size_t count = 1) const;

  std::string output() const { return process_->output(); }
  // The simulator's output reaches us through a pipe, a moment after the fact.
  bool waitForOutput(std::string_view text,
                     std::chrono::milliseconds timeout) const;  // commands received, events, errors
  bool running() const { return process_->running(); }
  void stop() { process_->stop(); }
  // Stops the server and starts it again on the same port over the same file system, as a
  // controller that reboots: every connection drops, files stay. Throws when it does not start.
  void restart();

 private:
  SimulatorOptions options_;
  ScratchFolder scratch_;
  std::filesystem::path root_;
  std::filesystem::path eventsFile_;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace ulvek::testing
