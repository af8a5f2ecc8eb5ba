// Faults a dispenser, its network or the local machine can throw at an upgrade, each played once
// against the simulated dispenser: what the operator is told, how soon, and what is left behind.
// Each test adds its row to the fault table of docs/reliability.md; the table there must be the
// one these tests produce.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/console_output.h"
#include "cli/dispenser_run.h"
#include "cli/run_history.h"
#include "history/history_reader.h"
#include "history/history_store.h"
#include "settings/language.h"
#include "tests/support/captured_stream.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/simulated_dispenser.h"
#include "tests/support/upgrade_workspace.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Row {
  std::string fault;
  std::string told;
  std::string within;
  std::string leftBehind;
};

std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

constexpr std::string_view kTableStart = "<!-- fault table: made by tests/reliability -->";
constexpr std::string_view kTableEnd = "<!-- end of fault table -->";

std::string TableText() {
  std::string text =
      "| Fault | What the operator is told | Within | Left behind |\n|---|---|---|---|\n";
  for (const Row& row : Rows()) {
    text +=
        "| " + row.fault + " | " + row.told + " | " + row.within + " | " + row.leftBehind + " |\n";
  }
  return text;
}

// Puts the rows into the document, or checks that they are there, once every test has run.
class TableWriter : public ::testing::Environment {
 public:
  void TearDown() override {
    const char* path = std::getenv("ULVEK_FAULT_TABLE_DOC");
    if (path == nullptr || ::testing::UnitTest::GetInstance()->Failed() ||
        ::testing::GTEST_FLAG(filter) != "*") {
      return;  // only a complete, passing run speaks for the document
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string document = buffer.str();
    const size_t start = document.find(kTableStart);
    const size_t end = document.find(kTableEnd);
    if (start == std::string::npos || end == std::string::npos || end < start) {
      ADD_FAILURE() << path << " has no fault table markers";
      return;
    }
    const size_t bodyStart = start + kTableStart.size() + 1;
    const std::string expected = TableText();
    if (document.substr(bodyStart, end - bodyStart) == expected) return;
    const char* update = std::getenv("ULVEK_UPDATE_DOCS");
    if (update != nullptr && std::string(update) == "1") {
      document.replace(bodyStart, end - bodyStart, expected);
      std::ofstream(path, std::ios::binary) << document;
      std::printf("fault table: %s rewritten\n", path);
      return;
    }
    ADD_FAILURE() << "the fault table in " << path
                  << " is not the one the tests produce; run the tests with ULVEK_UPDATE_DOCS=1 "
                     "to rewrite it:\n"
                  << expected;
  }
};

const auto* const kTableWriter = ::testing::AddGlobalTestEnvironment(new TableWriter);

// The lines printed for one dispenser, without their "[<label>] " prefix.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t bracket = line.find("] ");
    lines.push_back(bracket == std::string::npos ? line : line.substr(bracket + 2));
  }
  return lines;
}

struct Outcome {
  cli::DispenserOutcome result;
  std::vector<std::string> lines;
  Clock::duration took{};
  fs::path localFolder;

  bool Told(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != line.npos; });
  }
};

// Names of the files below `folder`, sorted, joined by ", "; "nothing" when there are none.
// `ignored` names are left out.
std::string FilesBelow(const fs::path& folder, const std::vector<std::string>& ignored = {}) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().filename().string();
    if (std::find(ignored.begin(), ignored.end(), name) == ignored.end()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) return "nothing";
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// Text for a duration bound: "1 s", "15 s".
std::string Seconds(std::chrono::seconds bound) { return std::to_string(bound.count()) + " s"; }

class FaultTable : public ::testing::Test {
 protected:
  // Runs one whole upgrade against `dispenser`; `during` (when given) acts on it from the side
  // once the upgrade has been under way for `after`.
  Outcome Upgrade(SimulatedDispenser& dispenser, std::chrono::seconds limit,
                  const std::function<void()>& during = {}, std::chrono::milliseconds after = 0ms) {
    Outcome outcome;
    CapturedStream captured;
    {
      cli::ConsoleOutput console(captured.get(), captured.get(), cli::ConsoleOutput::Mode::kText,
                                 false, kEnglish);
      cli::DispenserPlan plan = UpgradeWorkspace::UpgradePlan(dispenser.port(), 100ms);
      SessionOptions options = workspace_.Options("run-" + std::to_string(++runs_));
      options.unpackTimeout = unpackTimeout_;
      if (!settingsFile_.empty()) options.settingsPath = settingsFile_;
      outcome.localFolder = options.localFolder;
      if (beforeStart_) beforeStart_();
      std::thread side;
      if (during) {
        side = std::thread([&] {
          std::this_thread::sleep_for(after);
          during();
        });
      }
      const auto start = Clock::now();
      // The history as ulvek-upgrade keeps it: opened before the first dispenser, its trouble
      // said once as a warning.
      std::unique_ptr<history::HistoryStore> store;
      if (!historyFile_.empty()) {
        store = std::make_unique<history::HistoryStore>(
            historyFile_, cli::HistoryTroubleWarning(console, options.language));
        store->Writable();
        plan.history = store.get();
        plan.operatorUser = "2468";
      }
      outcome.result = cli::RunDispenser(plan, options, console, {start + limit, nullptr});
      if (store) store->Finish();
      store.reset();
      outcome.took = Clock::now() - start;
      if (side.joinable()) side.join();
    }
    outcome.lines = LinesOf(captured.text());
    return outcome;
  }

  // Local files the run left; conn.ini is the settings file every run keeps.
  static std::string LocalLeftovers(const Outcome& outcome) {
    return FilesBelow(outcome.localFolder, {"conn.ini"});
  }

  static std::string RemoteLeftovers(const SimulatedDispenser& dispenser) {
    return FilesBelow(dispenser.transferFolder());
  }

  // Adds the row: what was told is taken from the run's own lines (warnings and the messages
  // shown, or else the last log line, then the result line and exit status); what is left behind
  // is listed from the dispenser's transfer folder and the run's local folder, then `more`.
  static void Record(std::string fault, const Outcome& outcome, std::chrono::seconds bound,
                     const SimulatedDispenser* dispenser, const std::string& more = {}) {
    EXPECT_LT(outcome.took, bound) << fault;
    std::vector<std::string> told;
    std::string lastLog;
    for (const std::string& line : outcome.lines) {
      if (line.starts_with("ulvek-upgrade: ")) {
        // How many history writes were still waiting depends on when the lock came.
        told.push_back(
            std::regex_replace(line.substr(15), std::regex("[0-9]+ entries"), "N entries"));
      } else if (line.starts_with("Message: ")) {
        const std::string message = line.substr(9);
        if (std::find(told.begin(), told.end(), message) == told.end()) told.push_back(message);
      } else if (line != outcome.result.text) {
        lastLog = line;
      }
    }
    if (told.empty() && !lastLog.empty()) told.push_back(lastLog);
    // How many whole seconds a wait took varies from run to run; the row says the kind of wait.
    told.push_back(
        std::regex_replace(outcome.result.text, std::regex("waiting [0-9]+ s"), "waiting N s"));
    std::string toldText;
    for (const std::string& line : told) {
      toldText += (toldText.empty() ? "\"" : ", then \"") + line + "\"";
    }
    toldText += "; exit status " + std::to_string(static_cast<int>(outcome.result.code));
    std::string left = "local: " + LocalLeftovers(outcome);
    if (dispenser != nullptr) left = "dispenser: " + RemoteLeftovers(*dispenser) + "; " + left;
    if (!more.empty()) left += "; " + more;
    Rows().push_back({std::move(fault), std::move(toldText), Seconds(bound), std::move(left)});
  }

  UpgradeWorkspace workspace_;
  std::chrono::milliseconds unpackTimeout_{60000};
  // As ulvek-upgrade has them in its working folder; by default the run keeps its settings in its
  // local folder and has no history.
  fs::path settingsFile_;
  fs::path historyFile_;
  std::function<void()> beforeStart_;  // once the run's folders are there
  int runs_ = 0;
};

SimulatorOptions With(std::vector<std::string> switches) {
  SimulatorOptions options;
  options.replyDelaySeconds = 0.1;
  options.extraArgs = std::move(switches);
  return options;
}

TEST_F(FaultTable, LoginRefused) {
  SimulatedDispenser dispenser(With({"--refuse-login"}));
  const Outcome outcome = Upgrade(dispenser, 30s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kLoginRefused);
  EXPECT_TRUE(outcome.Told("Failed to Connect Dispenser"));
  Record("Login refused", outcome, 2s, &dispenser);
}

TEST_F(FaultTable, SilentServer) {
  SimulatedDispenser dispenser(With({"--silent"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kConnectFailed);
  EXPECT_TRUE(outcome.Told("Failed to Connect Dispenser"));
  Record("Server accepts the connection and never answers", outcome, 20s, nullptr);
}

TEST_F(FaultTable, ServerLostMidTransfer) {
  SimulatedDispenser dispenser(With({"--drop-control-during-upload"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSendFailed);
  Record("Connection lost while a firmware file is uploaded", outcome, 15s, &dispenser);
}

TEST_F(FaultTable, ServerLostMidPoll) {
  SimulatedDispenser dispenser(With({"--no-reply", "upgrade"}));
  // Once the activation command is on the dispenser, the server goes away for good.
  const Outcome outcome = Upgrade(dispenser, 20s, [&] {
    dispenser.waitForEvent("command", 15s);
    dispenser.stop();
  });
  EXPECT_NE(outcome.result.code, cli::ExitCode::kSuccess);
  Record("Server gone for good once the activation command is delivered (run limit 20 s)", outcome,
         25s, nullptr);
}

TEST_F(FaultTable, SlowLogin) {
  SimulatedDispenser dispenser(With({"--slow-login", "2"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  Record("Slow login (2 s before each reply until logged in)", outcome, 30s, &dispenser);
}

TEST_F(FaultTable, ShortStore) {
  SimulatedDispenser dispenser(With({"--short-store"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSendFailed);
  Record("Server keeps only half of a firmware file yet reports it stored", outcome, 15s,
         &dispenser);
}

TEST_F(FaultTable, OldRepliesLeftInPlace) {
  SimulatedDispenser dispenser(With({"--old-replies"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  Record("Replies of an earlier upgrade left in the transfer folder", outcome, 15s, &dispenser);
}

TEST_F(FaultTable, ServerRestartsMidPoll) {
  SimulatedDispenser dispenser(With({"--outage-after", "activation", "--outage-seconds", "3"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  Record("Server restarts (3 s away) after the activation reply", outcome, 30s, &dispenser);
}

TEST_F(FaultTable, MalformedReply) {
  SimulatedDispenser dispenser(With({"--malformed-reply", "upgrade"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kStepRefused);
  Record("Upgrade result that is not well-formed XML", outcome, 15s, &dispenser);
}

TEST_F(FaultTable, OversizedReply) {
  SimulatedDispenser dispenser(With({"--oversized-reply", "upgrade"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kStepRefused);
  Record("Upgrade result longer than 1023 bytes", outcome, 15s, &dispenser);
}

TEST_F(FaultTable, EmptyReply) {
  SimulatedDispenser dispenser(With({"--empty-reply", "upgrade"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kStepRefused);
  Record("Upgrade result that is an empty file", outcome, 15s, &dispenser);
}

TEST_F(FaultTable, ReplyNeverComes) {
  SimulatedDispenser dispenser(With({"--no-reply", "upgrade"}));
  const Outcome outcome = Upgrade(dispenser, 10s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kTimedOut);
  Record("Upgrade result never written (run limit 10 s)", outcome, 15s, &dispenser);
}

void WriteUnpacker(const fs::path& folder, const std::string& body) {
  const fs::path script = folder / "rar.sh";
  fs::remove(script);
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(script, fs::perms::owner_all);
}

void RestoreUnpacker(const fs::path& folder) {
  fs::copy(fs::path(ULVEK_SOURCE_DIR) / "examples" / "rar.sh", folder / "rar.sh",
           fs::copy_options::overwrite_existing);
}

TEST_F(FaultTable, UnpackerFails) {
  SimulatedDispenser dispenser(With({}));
  WriteUnpacker(workspace_.folder(), "exit 3");
  const Outcome outcome = Upgrade(dispenser, 60s);
  RestoreUnpacker(workspace_.folder());
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSendFailed);
  Record("Unpacker fails", outcome, 15s, &dispenser);
}

TEST_F(FaultTable, UnpackerHangs) {
  SimulatedDispenser dispenser(With({}));
  WriteUnpacker(workspace_.folder(), "sleep 600");
  unpackTimeout_ = 3000ms;
  const Outcome outcome = Upgrade(dispenser, 60s);
  RestoreUnpacker(workspace_.folder());
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSendFailed);
  Record("Unpacker hangs (unpack limit 3 s here, 60 s by default)", outcome, 10s, &dispenser);
}

TEST_F(FaultTable, LocalDiskFull) {
  SimulatedDispenser dispenser(With({}));
  // No file of this process may grow past a few bytes: a full disk, without filling one.
  signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit tiny = previous;
  tiny.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &tiny);
  const Outcome outcome = Upgrade(dispenser, 60s);
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_NE(outcome.result.code, cli::ExitCode::kSuccess);
  Record("Local disk full", outcome, 15s, &dispenser);
}

// The attempts a history file holds; it must be readable.
std::vector<history::AttemptRecord> AttemptsIn(const fs::path& file) {
  const history::HistoryReading reading = history::ReadHistory(file, {});
  EXPECT_EQ(reading.error, "");
  return reading.attempts;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(FaultTable, ReadOnlyWorkingFolder) {
  SimulatedDispenser dispenser(With({}));
  // The working folder as a write-protected medium holds it: the settings of an earlier run, the
  // package, the unpacker, no history yet.
  const fs::path folder = workspace_.folder();
  settingsFile_ = folder / "conn.ini";
  historyFile_ = folder / history::kHistoryFileName;
  const std::string settings = "[Language]\r\nLanguageType=1\r\n[Server]\r\nIP=10.0.0.9\r\n";
  std::ofstream(settingsFile_, std::ios::binary) << settings;
  std::unique_ptr<ReadOnlyFolder> readOnly;
  beforeStart_ = [&] {
    readOnly = std::make_unique<ReadOnlyFolder>(
        folder, std::vector<fs::path>{"conn.ini", "rar.sh", "download",
                                      "download/" + std::string(UpgradeWorkspace::kPackage)});
  };
  const Outcome outcome = Upgrade(dispenser, 60s);
  ASSERT_TRUE(readOnly && readOnly->Holds()) << "this file system cannot make a folder read-only";
  readOnly.reset();
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  EXPECT_TRUE(outcome.Told("The service history cannot be written"));
  EXPECT_TRUE(outcome.Told("read-only"));
  EXPECT_EQ(FileText(settingsFile_), settings);
  EXPECT_FALSE(fs::exists(historyFile_));
  Record("Working folder read-only (settings and history cannot be written)", outcome, 15s,
         &dispenser, "working folder: as it was, no history");
}

TEST_F(FaultTable, HistoryLocked) {
  SimulatedDispenser dispenser(With({}));
  historyFile_ = workspace_.folder() / history::kHistoryFileName;
  {
    // An earlier upgrade's record.
    history::HistoryStore earlier(historyFile_, nullptr);
    history::AttemptStart start;
    start.started = history::Now();
    start.address = "127.0.0.1";
    const auto id = earlier.BeginAttempt(start);
    ASSERT_TRUE(id);
    earlier.SetResult(*id, history::kSucceeded, "");
  }
  // Another program holds the history in a write of its own for the whole upgrade.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(historyFile_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE attempts SET operator = 'edited';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const Outcome outcome = Upgrade(dispenser, 60s);
  // The other program's write goes in as if nothing had happened.
  EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  EXPECT_TRUE(outcome.Told("locked by another program"));
  const auto attempts = AttemptsIn(historyFile_);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].start.operatorUser, "edited");
  Record("Service history locked by another program's write for the whole upgrade", outcome, 15s,
         &dispenser, "history: the other program's write, no record of this upgrade");
}

// Another program takes the history's write lock once the activation command is on the
// dispenser, and lets it go after `holdFor` (or only after the run, without a limit).
class HistoryLockedMidUpgrade : public FaultTable {
 protected:
  Outcome UpgradeWhileLocked(SimulatedDispenser& dispenser, std::chrono::seconds holdFor) {
    historyFile_ = workspace_.folder() / history::kHistoryFileName;
    EXPECT_EQ(sqlite3_open(historyFile_.c_str(), &holder_), SQLITE_OK);
    // The upgrade may be writing its own step at that moment: the other program waits its turn.
    sqlite3_busy_timeout(holder_, 5000);
    return Upgrade(dispenser, 60s, [&, holdFor] {
      dispenser.waitForEvent("command", 15s);
      EXPECT_EQ(sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
      if (holdFor > 0s) {
        std::this_thread::sleep_for(holdFor);
        Release();
      }
    });
  }
  void Release() {
    if (sqlite3_get_autocommit(holder_) == 0) {
      EXPECT_EQ(sqlite3_exec(holder_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
  void TearDown() override { sqlite3_close(holder_); }

  sqlite3* holder_ = nullptr;
};

TEST_F(HistoryLockedMidUpgrade, ForLongerThanAWriteWaits) {
  SimulatedDispenser dispenser(With({}));
  const Outcome outcome = UpgradeWhileLocked(dispenser, 5s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  EXPECT_TRUE(outcome.Told("cannot be written for now"));
  EXPECT_TRUE(outcome.Told("can be written again"));
  const auto attempts = AttemptsIn(historyFile_);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].result, history::kSucceeded);
  ASSERT_FALSE(attempts[0].steps.empty());
  EXPECT_EQ(attempts[0].steps.back().step, "reset_reply");
  Record("Service history locked by another program for 5 s, from the activation command on",
         outcome, 20s, &dispenser,
         "history: the whole record, written once the lock was gone (" +
             std::to_string(attempts[0].steps.size()) + " steps, succeeded)");
}

TEST_F(HistoryLockedMidUpgrade, UntilAfterTheRun) {
  SimulatedDispenser dispenser(With({}));
  const Outcome outcome = UpgradeWhileLocked(dispenser, 0s);
  Release();
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  EXPECT_TRUE(outcome.Told("cannot be written for now"));
  EXPECT_TRUE(outcome.Told("the record of this upgrade is incomplete"));
  const auto attempts = AttemptsIn(historyFile_);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].result, history::kUnfinished);
  Record(
      "Service history locked by another program from the activation command until after the "
      "run",
      outcome, 20s, &dispenser,
      "history: the attempt with only the steps written before the lock, unfinished");
}

}  // namespace
}  // namespace ulvek::testing
