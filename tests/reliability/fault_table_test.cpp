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
#include <iterator>
#include <memory>
#include <optional>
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
#include "tests/support/example_deploy.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/simulated_dispenser.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_database.h"
#include "tests/support/upgrade_work_folder.h"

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
      cli::DispenserPlan plan = UpgradeWorkFolder::UpgradePlan(dispenser.port(), 100ms);
      SessionOptions options = workFolder_.Options("run-" + std::to_string(++runs_));
      options.unpackTimeout = unpackTimeout_;
      if (!settingsFile_.empty()) plan.settingsPath = settingsFile_;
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
  // Log lines that contain one of `logLinesShown` are part of what was told too.
  static void Record(std::string fault, const Outcome& outcome, std::chrono::seconds bound,
                     const SimulatedDispenser* dispenser, const std::string& more = {},
                     const std::vector<std::string>& logLinesShown = {}) {
    EXPECT_LT(outcome.took, bound) << fault;
    std::vector<std::string> told;
    std::string lastLog;
    for (const std::string& line : outcome.lines) {
      const bool shown =
          std::any_of(logLinesShown.begin(), logLinesShown.end(),
                      [&](const std::string& part) { return line.find(part) != line.npos; });
      if (shown) {
        told.push_back(line);
      } else if (line.starts_with("ulvek-upgrade: ")) {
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
    // How many whole seconds a wait took varies from run to run, and how much of a file a full
    // disk let through with the room left; the row says the kind of thing.
    std::string result =
        std::regex_replace(outcome.result.text, std::regex("waiting [0-9]+ s"), "waiting N s");
    result = std::regex_replace(result, std::regex("incomplete \\([0-9]+ of"), "incomplete (N of");
    // The file-size limit that stands in for a full disk where no small disk can be mounted says
    // so in its own words.
    result = std::regex_replace(result, std::regex("File too large"), "No space left on device");
    told.push_back(result);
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

  UpgradeWorkFolder workFolder_;
  std::chrono::milliseconds unpackTimeout_{60000};
  // As ulvek-upgrade has them in its working folder; by default the run keeps its settings in its
  // local folder and has no history.
  fs::path settingsFile_;
  fs::path historyFile_;
  std::function<void()> beforeStart_;  // once the run's folders are there
  int runs_ = 0;
};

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

// What a run may take at its peak when what a server sends is bounded; a run that read a reply of
// 2 GiB or a listing of a million lines whole would take gigabytes or hundreds of megabytes. The
// sanitizer's shadow and quarantine take their own share.
#ifdef ULVEK_UNDER_ASAN
constexpr long kBoundedPeakKiB = 768 * 1024;
#else
constexpr long kBoundedPeakKiB = 256 * 1024;
#endif

// The peak resident memory of this process since the last reset (Linux: VmHWM, reset through
// clear_refs), in KiB; 0 when the system does not say.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Sets an environment variable for one test and puts the old value back.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentOverride() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A limit on the size of every file this process writes from now on, put back when the object
// goes; a write past it fails (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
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

// A server that repeats what it was given, password and all, in forms that contain it.
TEST_F(FaultTable, RefusalThatRepeatsThePassword) {
  SimulatedDispenser dispenser(
      With({"--refusal", "user {user} pass {password}; retry with {password}_old or x{password}"}));
  historyFile_ = workFolder_.path() / history::kHistoryFileName;
  const Outcome outcome = Upgrade(dispenser, 30s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kLoginRefused);
  const std::string password = ExampleDeploySettings().passwordA;
  for (const std::string& line : outcome.lines) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
  }
  EXPECT_EQ(FileText(historyFile_).find(password), std::string::npos);
  const auto attempts = AttemptsIn(historyFile_);
  ASSERT_EQ(attempts.size(), 1u);
  ASSERT_FALSE(attempts[0].steps.empty());
  EXPECT_NE(attempts[0].steps[0].detail.find("pass ***; retry with ***_old or x***"),
            std::string::npos)
      << attempts[0].steps[0].detail;
  Record("Login refused with a reply that repeats the password, also within other words", outcome,
         2s, &dispenser, "history: the same reply, masked alike");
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

// The walk into the transfer folder is tried again at the next poll, as the dialog's monitor does.
TEST_F(FaultTable, FirstListingRefused) {
  SimulatedDispenser dispenser(With({"--refuse-listing", "1"}));
  const Outcome outcome = Upgrade(dispenser, 60s);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  EXPECT_EQ(dispenser.eventsOfKind("listing-refused").size(), 1u);
  Record("The first folder listing refused once (425)", outcome, 15s, &dispenser);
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

// A reply is a few hundred bytes: a server that offers gigabytes must not fill the memory or the
// disk, whether it says how large the file is (SIZE, the listing) or not.
TEST_F(FaultTable, HugeReply) {
  for (const bool sizeTold : {true, false}) {
    SCOPED_TRACE(sizeTold ? "size told" : "size not told");
    SimulatedDispenser dispenser(sizeTold ? With({"--huge-reply", "upgrade"})
                                          : With({"--huge-reply", "upgrade", "--hide-sizes"}));
    historyFile_ = workFolder_.path() / ("history-" + std::to_string(sizeTold) + ".db");
    ResetPeakMemory();
    const Outcome outcome = Upgrade(dispenser, 60s);
    EXPECT_LT(PeakMemoryKiB(), kBoundedPeakKiB);
    EXPECT_EQ(outcome.result.code, cli::ExitCode::kStepRefused);
    EXPECT_TRUE(outcome.Told("The dispenser's reply file cannot be read: RCMEvent.xml"));
    const auto attempts = AttemptsIn(historyFile_);
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_FALSE(attempts[0].steps.empty());
    EXPECT_NE(attempts[0].steps.back().detail.find("1048576 bytes a reply may have"),
              std::string::npos);
    Record(sizeTold ? "Upgrade result of 2 GiB"
                    : "Upgrade result of 2 GiB whose size the server does not tell",
           outcome, 15s, &dispenser);
  }
}

TEST_F(FaultTable, CrowdedTransferFolder) {
  SimulatedDispenser dispenser(With({"--crowded-folder", "1000000"}));
  ResetPeakMemory();
  const Outcome outcome = Upgrade(dispenser, 120s);
  EXPECT_LT(PeakMemoryKiB(), kBoundedPeakKiB);
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSuccess);
  EXPECT_EQ(std::count_if(outcome.lines.begin(), outcome.lines.end(),
                          [](const std::string& line) {
                            return line.find("is longer than the tool reads") != line.npos;
                          }),
            1);
  Record("Transfer folder listing a million files after the real ones", outcome, 60s, &dispenser,
         {}, {"is longer than the tool reads"});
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
  WriteUnpacker(workFolder_.path(), "exit 3");
  const Outcome outcome = Upgrade(dispenser, 60s);
  RestoreUnpacker(workFolder_.path());
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSendFailed);
  Record("Unpacker fails", outcome, 15s, &dispenser);
}

TEST_F(FaultTable, UnpackerHangs) {
  SimulatedDispenser dispenser(With({}));
  WriteUnpacker(workFolder_.path(), "sleep 600");
  unpackTimeout_ = 3000ms;
  const Outcome outcome = Upgrade(dispenser, 60s);
  RestoreUnpacker(workFolder_.path());
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSendFailed);
  Record("Unpacker hangs (unpack limit 3 s here, 60 s by default)", outcome, 10s, &dispenser);
}

// The scratch folder on a disk with room for the plain archive and the unpacker's own files, not
// for the firmware: 7-Zip stops part-way through the first firmware file.
TEST_F(FaultTable, ScratchDiskFullWhileUnpacking) {
  SimulatedDispenser dispenser(With({}));
  historyFile_ = workFolder_.path() / history::kHistoryFileName;
  ScratchFolder runtime;
  SmallDisk disk(runtime.path(), 100 * 1024);
  EnvironmentOverride scratchPlace("XDG_RUNTIME_DIR", runtime.path().string());
  if (!disk.mounted()) {
    // Not the superuser: a limit on the size of every file the unpacker writes stands in.
    std::ifstream example(fs::path(ULVEK_SOURCE_DIR) / "examples" / "rar.sh");
    std::string script((std::istreambuf_iterator<char>(example)), {});
    WriteUnpacker(workFolder_.path(), "ulimit -f 80\n" + script);
  }
  const Outcome outcome = Upgrade(dispenser, 60s);
  RestoreUnpacker(workFolder_.path());
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kSendFailed);
  EXPECT_TRUE(outcome.Told("发送版本到油机失败！"));
  EXPECT_TRUE(dispenser.eventsOfKind("stored").empty());
  const auto attempts = AttemptsIn(historyFile_);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].result, history::kFailed);
  Record(
      "Scratch folder on a nearly full disk: the unpacker stops part-way through a firmware "
      "file",
      outcome, 15s, &dispenser, "history: failed at sending the version");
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

// The local disk fills up once the activation command is on the dispenser: its replies cannot be
// saved. The operator is told why, and so is the history.
TEST_F(FaultTable, LocalDiskFullWhileRepliesAreDownloaded) {
  SimulatedDispenser dispenser(With({}));
  historyFile_ = workFolder_.path() / history::kHistoryFileName;
  const fs::path local = workFolder_.path() / ("run-" + std::to_string(runs_ + 1));
  fs::create_directories(local);
  SmallDisk disk(local, 256 * 1024);
  std::unique_ptr<FileSizeLimit> limit;
  const Outcome outcome = Upgrade(dispenser, 60s, [&] {
    ASSERT_TRUE(dispenser.waitForEvent("command", 15s));
    if (disk.mounted()) {
      disk.Fill();
    } else {
      limit = std::make_unique<FileSizeLimit>(16);  // not the superuser: a file-size limit
    }
  });
  limit.reset();
  fs::remove(local / ".filler");
  EXPECT_EQ(outcome.result.code, cli::ExitCode::kStepRefused);
  EXPECT_TRUE(outcome.Told("Failed to download！"));
  const std::string cause = disk.mounted() ? "No space left on device" : "File too large";
  EXPECT_NE(outcome.result.text.find(cause), std::string::npos) << outcome.result.text;
  const auto attempts = AttemptsIn(historyFile_);
  ASSERT_EQ(attempts.size(), 1u);
  ASSERT_FALSE(attempts[0].steps.empty());
  EXPECT_NE(attempts[0].steps.back().detail.find(cause), std::string::npos);
  Record("Local disk full once the activation command is delivered", outcome, 15s, &dispenser,
         "history: each reply step with the local cause");
}

TEST_F(FaultTable, ReadOnlyWorkingFolder) {
  SimulatedDispenser dispenser(With({}));
  // The working folder as a write-protected medium holds it: the settings of an earlier run, the
  // package, the unpacker, no history yet.
  const fs::path folder = workFolder_.path();
  settingsFile_ = folder / "conn.ini";
  historyFile_ = folder / history::kHistoryFileName;
  const std::string settings = "[Language]\r\nLanguageType=1\r\n[Server]\r\nIP=10.0.0.9\r\n";
  std::ofstream(settingsFile_, std::ios::binary) << settings;
  std::unique_ptr<ReadOnlyFolder> readOnly;
  beforeStart_ = [&] {
    readOnly = std::make_unique<ReadOnlyFolder>(
        folder, std::vector<fs::path>{"conn.ini", "rar.sh", "download",
                                      "download/" + std::string(UpgradeWorkFolder::kPackage)});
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
  historyFile_ = workFolder_.path() / history::kHistoryFileName;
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
  ASSERT_EQ(OpenTestDatabase(historyFile_, &holder), SQLITE_OK);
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
  EXPECT_EQ(attempts[0].start.computerUser, "edited");
  Record("Service history locked by another program's write for the whole upgrade", outcome, 15s,
         &dispenser, "history: the other program's write, no record of this upgrade");
}

// Another program takes the history's write lock once the activation command is on the
// dispenser, and lets it go after `holdFor` (or only after the run, without a limit).
class HistoryLockedMidUpgrade : public FaultTable {
 protected:
  Outcome UpgradeWhileLocked(SimulatedDispenser& dispenser, std::chrono::seconds holdFor) {
    historyFile_ = workFolder_.path() / history::kHistoryFileName;
    // The upgrade may be writing its own step at that moment: the other program waits its turn.
    EXPECT_EQ(OpenTestDatabase(historyFile_, &holder_), SQLITE_OK);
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
