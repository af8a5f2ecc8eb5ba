// The service history as ulvek-upgrade writes and reads it, against simulated dispensers on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/file_digest.h"
#include "platform/user_account.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/test_database.h"
#include "tests/support/upgrade_work_folder.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Evaluates a Python expression over the JSON lines of `jsonLines` (bound to `a`, a list), and
// returns what it prints. The JSON must parse, or the result says why.
std::string QueryJson(const std::string& jsonLines, const std::string& expression,
                      const fs::path& workFolder) {
  // The records go in on the child's standard input, and blank lines are dropped, so an empty
  // history gives `a == []` and `len(a)` prints 0 instead of a parse error. The expression is
  // pasted between parentheses, so a comma list such as `a[0]['id'], a[0]['type']` becomes one
  // tuple and prints as `(1, 2)`.
  const ChildResult run =
      RunChild({ULVEK_SYSTEM_PYTHON, "-c",
                "import json, sys\na = [json.loads(l) for l in sys.stdin if l.strip()]\nr = (" +
                    expression + ")\nprint(r)"},
               workFolder, jsonLines);
  // Cuts the newlines that print adds: for "1\n" the last other character is at 0, so one
  // character is kept. If there is nothing but newlines, npos + 1 wraps to 0 and the result is
  // empty. A Python error comes back as text, so the caller's comparison fails and shows the
  // reason.
  return run.exitStatus == 0 ? run.out.substr(0, run.out.find_last_not_of('\n') + 1)
                             : "python: " + run.err;
}

// Reads in binary so that bytes can be compared exactly. A file that cannot be opened gives an
// empty string, not an error, so callers have to check for content they expect.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// GoogleTest builds a new fixture object for each test, so each starts with a work folder of its
// own and no earlier attempts. The fixed record numbers and counts below depend on that.
class HistoryRunTest : public ::testing::Test {
 protected:
  ChildResult Upgrade(const std::vector<std::string>& dispensers,
                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = folder_.UpgradeArgs(dispensers);
    // The extra options go ahead of everything UpgradeArgs builds, so the dispensers it was given
    // keep their place behind them.
    args.insert(args.begin(), extra.begin(), extra.end());
    return folder_.Run(args, folder_.PasswordInput());
  }
  std::string HistoryJson(const std::vector<std::string>& filters = {}) {
    std::vector<std::string> args = {"history", "--json"};
    args.insert(args.end(), filters.begin(), filters.end());
    const ChildResult run = folder_.Run(args);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
    // method returns a string. After a failure the output is still handed on, and the query on it
    // may then fail as well.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }
  std::string Query(const std::string& json, const std::string& expression) {
    return QueryJson(json, expression, folder_.path());
  }

  // All runs of one test share this folder, which is how a later run finds the records an earlier
  // one left.
  UpgradeWorkFolder folder_;
};

TEST_F(HistoryRunTest, AWholeUpgradeIsRecordedWithItsDigestsStepsAndResult) {
  SimulatedDispenser dispenser;
  const ChildResult run = Upgrade({Label(dispenser)});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  // Trouble with writing the history is reported on standard error while the exit status stays 0,
  // so an empty error output is what shows that recording went through.
  EXPECT_EQ(run.err, "");

  const std::string json = HistoryJson();
  EXPECT_EQ(Query(json, "len(a)"), "1");
  EXPECT_EQ(Query(json, "a[0]['id'], a[0]['dispenser'], a[0]['type'], a[0]['result']"),
            "(1, '" + Label(dispenser) + "', 2, 'succeeded')");
  // Who was signed in to the computer; never the operator's user name of the tool's login.
  const std::string computerUser = platform::SignedInUserName();
  ASSERT_FALSE(computerUser.empty());
  // A precondition of the next check: if both names were the same, it could not tell which of them
  // was recorded.
  ASSERT_NE(computerUser, folder_.operatorUser());
  EXPECT_EQ(Query(json, "a[0]['package'], a[0]['pc_user'], a[0]['front_end']"),
            "('demo-fw-2.1.zip', '" + computerUser + "', 'command-line')");
  EXPECT_EQ(Query(json, "'operator' in a[0]"), "False");
  const auto package = history::DigestFile(folder_.path() / "download" / "demo-fw-2.1.zip");
  ASSERT_TRUE(package);
  EXPECT_EQ(Query(json, "a[0]['package_sha256'], a[0]['package_size']"),
            "('" + package->sha256 + "', " + std::to_string(package->size) + ")");
  // The firmware files as they went out: the simulator keeps what it received.
  EXPECT_EQ(Query(json, "[f['name'] for f in a[0]['firmware']]"),
            "['demo-fw-2.1.zip.gz', 'demo-fw-2.1.zip.ai']");
  for (const char* name : {"demo-fw-2.1.zip.gz", "demo-fw-2.1.zip.ai"}) {
    const auto received = history::DigestFile(dispenser.transferFolder() / name);
    ASSERT_TRUE(received) << name;
    // Picks the file by name, not by position. If no name matches, `[0]` raises an IndexError in
    // Python, and Query returns its "python: ..." text, which cannot equal a digest.
    EXPECT_EQ(Query(json, "[f['sha256'] for f in a[0]['firmware'] if f['name'] == '" +
                              std::string(name) + "'][0]"),
              received->sha256);
  }
  // Compares the whole list, so order and completeness count too. A command and its answer are
  // separate steps: `activate` holds SwUpdate with no acknowledgement, and the ACK stands in
  // `activation_reply`; the reset is split the same way.
  EXPECT_EQ(Query(json,
                  "[(s['step'], s['outcome'], s['command'], s['acknowledge']) "
                  "for s in a[0]['steps']]"),
            "[('connect', 'succeeded', '', ''), ('send_version', 'succeeded', '', ''), "
            "('activate', 'succeeded', 'SwUpdate', ''), "
            "('activation_reply', 'succeeded', '', 'ACK'), "
            "('upgrade_result', 'succeeded', '', 'ACK'), "
            "('reset', 'succeeded', 'ActivateSwUpdate', ''), "
            "('reset_reply', 'succeeded', '', 'ACK')]");

  // The filters, and the other forms of the list.
  EXPECT_EQ(Query(HistoryJson({"--result", "failed"}), "len(a)"), "0");
  EXPECT_EQ(Query(HistoryJson({"--dispenser", Label(dispenser)}), "len(a)"), "1");
  EXPECT_EQ(Query(HistoryJson({"--dispenser", "127.0.0.2"}), "len(a)"), "0");
  EXPECT_EQ(Query(HistoryJson({"--until", "2000-01-01"}), "len(a)"), "0");
  const ChildResult csv = folder_.Run({"history", "--csv"});
  // One attempt gives two lines, so the CSV form has one line beyond those of the attempts.
  ASSERT_EQ(Lines(csv.out).size(), 2u) << csv.out;
  EXPECT_TRUE(Contains(csv.out, package->sha256));
  const ChildResult table = folder_.Run({"history", "--language", "en"});
  EXPECT_TRUE(Contains(table.out, Label(dispenser))) << table.out;
  EXPECT_TRUE(Contains(table.out, "succeeded")) << table.out;
}

// A refused step ends the attempt as failed, with the dispenser's comment as the dispenser wrote
// it. A comment in the dispensers' GBK (declared, or under a UTF-8 declaration) is shown one way
// everywhere: on the terminal, in the JSON history and on the report page, where it stands once.
TEST_F(HistoryRunTest, ARefusedStepEndsTheAttemptAsFailedWithTheDispensersComment) {
  struct Case {
    const char* comment;
    const char* encoding;
  };
  // The work folder outlives the loop's cases, so failed attempts pile up in one history. The
  // counter is raised once per case and serves as both the expected number of failed records and
  // the newest record's id: 1, 2, then 3. `a[-1]` is therefore the attempt just made.
  int id = 0;
  for (const Case& c : {Case{"flash write error", "utf-8"}, Case{"磁盘已满", "gbk"},
                        Case{"磁盘已满", "gbk-declared-utf-8"}}) {
    SCOPED_TRACE(c.encoding);
    SimulatorOptions options;
    options.extraArgs = {"--fail-upgrade", c.comment, "--reply-encoding", c.encoding};
    SimulatedDispenser dispenser(options);
    const ChildResult run = Upgrade({Label(dispenser)});
    ASSERT_EQ(run.exitStatus, 6) << run.out << run.err;
    const std::string comment = c.comment;
    EXPECT_TRUE(Contains(run.out, "返回结果失败:" + comment + ". 油机升级失败")) << run.out;
    EXPECT_TRUE(Contains(run.out, "失败：升级结果: 油机返回失败 (" + comment + ")")) << run.out;

    const std::string json = HistoryJson({"--result", "failed"});
    EXPECT_EQ(Query(json, "len(a), a[-1]['result'], a[-1]['result_detail']"),
              "(" + std::to_string(++id) + ", 'failed', 'upgrade_result')");
    EXPECT_EQ(Query(json,
                    "[(s['outcome'], s['acknowledge'], s['comment']) for s in a[-1]['steps'] "
                    "if s['step'] == 'upgrade_result']"),
              "[('refused', 'NAK', '" + comment + "')]");

    const fs::path page = folder_.path() / "report.html";
    ASSERT_EQ(folder_.Run({"report", std::to_string(id), "-o", page.string()}).exitStatus, 0);
    const std::string html = ReadFile(page);
    // Looks for the comment once, then again from one byte past the first hit; the second search
    // must find nothing. Both work on raw bytes, so a comment sent in GBK has to stand in the page
    // as the UTF-8 of this source.
    const std::size_t first = html.find(comment);
    ASSERT_NE(first, std::string::npos) << html;
    EXPECT_EQ(html.find(comment, first + 1), std::string::npos) << "shown twice:\n" << html;
  }
}

// Runs the program twice on one dispenser: `--manual-reset` leaves a succeeded attempt marked
// `reset_pending`, then `--reset-only` adds its steps to that same record and clears the mark.
TEST_F(HistoryRunTest, ALaterResetOnlyRunCompletesTheAttemptItBelongsTo) {
  SimulatedDispenser dispenser;
  const ChildResult upgraded = Upgrade({Label(dispenser)}, {"--manual-reset"});
  ASSERT_EQ(upgraded.exitStatus, 0) << upgraded.out << upgraded.err;
  EXPECT_EQ(Query(HistoryJson(), "a[0]['result'], a[0]['result_detail']"),
            "('succeeded', 'reset_pending')");

  const ChildResult reset = folder_.Run({"--user", folder_.operatorUser(), "--password-stdin",
                                         "--type", "2", "--reset-only", Label(dispenser)},
                                        folder_.PasswordInput());
  ASSERT_EQ(reset.exitStatus, 0) << reset.out << reset.err;
  const std::string json = HistoryJson();
  // Still one record: a reset stored as an attempt of its own would make this 2.
  EXPECT_EQ(Query(json, "len(a), a[0]['result'], a[0]['result_detail']"), "(1, 'succeeded', '')");
  // The last four steps span both runs: `upgrade_result` ended the first, and `connect`, `reset`
  // and `reset_reply` come from the second.
  EXPECT_EQ(Query(json, "[s['step'] for s in a[0]['steps']][-4:]"),
            "['upgrade_result', 'connect', 'reset', 'reset_reply']");
}

TEST_F(HistoryRunTest, ARunKilledMidUploadStaysUnfinishedAndTheNextRunSaysSo) {
  // A large firmware file keeps the upload going long enough to be cut off.
  folder_.MakePackage("big-fw.zip", {"--size", "16000000"});
  SimulatedDispenser dispenser;
  {
    // Started as a ChildProcess and not through `folder_.Run`, because the test has to signal the
    // program while it is still uploading.
    ChildProcess child(folder_.Argv(folder_.UpgradeArgs({Label(dispenser)}, 2, "big-fw.zip")),
                       folder_.path(), folder_.PasswordInput(), folder_.Environment());
    // The simulator's STOR line shows that the upload has begun. Killing the program before that
    // could leave a history without even the connect step.
    ASSERT_TRUE(dispenser.waitForOutput("CMD STOR big-fw.zip.gz", 30s));
    // SIGKILL cannot be caught, so the program has no chance to close its record. What the history
    // shows afterwards is only what was written while the run was going on.
    child.Signal(SIGKILL);
    child.Wait(10s);
  }
  const std::string json = HistoryJson();
  EXPECT_EQ(Query(json, "len(a), a[0]['result'], a[0]['package']"),
            "(1, 'unfinished', 'big-fw.zip')");
  EXPECT_EQ(Query(json, "[s['step'] for s in a[0]['steps']]"), "['connect']")
      << "killed before the version was sent";
  const ChildResult table = folder_.Run({"history", "--language", "en"});
  EXPECT_TRUE(Contains(table.out, "unfinished")) << table.out;

  // The next run on the same dispenser says so.
  const ChildResult again = Upgrade({Label(dispenser)}, {"--language", "en"});
  EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, "An earlier upgrade of this dispenser (record 1, started "))
      << again.out;
  // The second run adds a record of its own and leaves the first as it was, unlike a reset-only
  // run, which continues the earlier attempt.
  EXPECT_EQ(Query(HistoryJson(), "[x['result'] for x in a]"), "['unfinished', 'succeeded']");
}

// A history that cannot be written never stops an upgrade: one line says why, once.
TEST_F(HistoryRunTest, ALockedOrDamagedHistoryIsReportedOnceAndTheUpgradeGoesOn) {
  struct Case {
    const char* name;
    const char* expected;  // part of the one line
  };
  for (const Case& c :
       {Case{"damaged", "damaged or not a database"}, Case{"locked", "locked by another program"},
        Case{"newer", "a newer version of the program wrote it"}}) {
    SCOPED_TRACE(c.name);
    const fs::path db = folder_.path() / "service-history.db";
    // Each case prepares the database from nothing, so the state left by the one before cannot
    // decide the outcome.
    fs::remove(db);
    // Stays null in the damaged case, where no database is opened; sqlite3_close accepts a null
    // pointer and does nothing.
    sqlite3* holder = nullptr;
    if (std::string(c.name) == "damaged") {
      std::ofstream(db, std::ios::binary) << std::string(4096, 'x');
    } else {
      ASSERT_EQ(OpenTestDatabase(db, &holder), SQLITE_OK);
      // The locked case leaves its transaction open, so the connection has to live until the
      // upgrade has ended. The newer case only sets a schema version of 99.
      const char* sql = std::string(c.name) == "locked"
                            ? "PRAGMA journal_mode=WAL; CREATE TABLE t(x); BEGIN EXCLUSIVE; "
                              "INSERT INTO t VALUES (1);"
                            : "PRAGMA user_version = 99;";
      ASSERT_EQ(sqlite3_exec(holder, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string before = ReadFile(db);
    SimulatedDispenser dispenser;
    const ChildResult run = Upgrade({Label(dispenser)}, {"--language", "en"});
    // Closed only after the run, since closing rolls back the open transaction and gives up the
    // lock the case depends on.
    sqlite3_close(holder);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<std::string> errors = Lines(run.err);
    // Counts every line on standard error, so a message repeated for each step that could not be
    // recorded would fail here.
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_TRUE(Contains(errors[0], "The service history cannot be written (service-history.db)"))
        << errors[0];
    EXPECT_TRUE(Contains(errors[0], c.expected)) << errors[0];
    EXPECT_TRUE(Contains(run.out, "All") || Contains(run.out, "The dispenser succeeded"));
    if (std::string(c.name) == "damaged") {
      // A file that is not a database must be left byte for byte as it was, not replaced by a
      // fresh history.
      EXPECT_EQ(ReadFile(db), before);
    }
  }
}

// A history on a medium nobody may write to (a write-protected stick, a read-only share) still
// lists and prints; one whose latest writes wait in the journal beside it says it cannot be read
// rather than show it without them.
TEST_F(HistoryRunTest, AHistoryInAReadOnlyFolderIsReadUnlessWritesWaitBesideIt) {
  SimulatedDispenser dispenser;
  ASSERT_EQ(Upgrade({Label(dispenser)}).exitStatus, 0);
  const fs::path db = folder_.path() / "service-history.db";
  // The report needs a folder of its own, as the work folder cannot take new files while it is
  // held read-only.
  ScratchFolder elsewhere;
  // The order matters: the journalled case changes the database and leaves a journal behind, so
  // the plain case has to come first.
  for (const bool journalled : {false, true}) {
    SCOPED_TRACE(journalled ? "journalled writes" : "all written");
    if (journalled) {
      // A program that stopped before its journal went into the file.
      sqlite3* writer = nullptr;
      ASSERT_EQ(OpenTestDatabase(db, &writer), SQLITE_OK);
      // SQLite normally moves the journal into the database when the last connection closes, and
      // deletes it. Turning that off leaves the update in the -wal file alone.
      sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      ASSERT_EQ(
          sqlite3_exec(writer, "UPDATE attempts SET operator = 'later'", nullptr, nullptr, nullptr),
          SQLITE_OK);
      sqlite3_close(writer);
      // Without the -shm index a reader would have to create it anew to use the journal, which a
      // read-only folder does not allow.
      fs::remove(fs::path(db.string() + "-shm"));
      // Checks the setup: with an empty journal there would be no waiting writes, and the refusal
      // expected below would have no cause.
      ASSERT_GT(fs::file_size(db.string() + "-wal"), 0u);
    }
    // Lives for one pass of the loop only, because the second pass has to write to the database
    // before the folder is held again.
    const ReadOnlyFolder readOnly(folder_.path(), {"service-history.db", "conn.ini"});
    ASSERT_TRUE(readOnly.Holds());
    const ChildResult list = folder_.Run({"history", "--json", "--language", "en"});
    const fs::path page = elsewhere / "report.html";
    const ChildResult report = folder_.Run({"report", "1", "-o", page.string()});
    if (journalled) {
      EXPECT_EQ(list.exitStatus, 1);
      EXPECT_TRUE(Contains(list.err, "Cannot read the service history")) << list.err;
      EXPECT_EQ(report.exitStatus, 1);
    } else {
      EXPECT_EQ(list.exitStatus, 0) << list.err;
      EXPECT_EQ(Query(list.out, "len(a), a[0]['result']"), "(1, 'succeeded')");
      EXPECT_EQ(report.exitStatus, 0) << report.err;
      EXPECT_TRUE(Contains(ReadFile(page), Label(dispenser)));
    }
  }
}

TEST_F(HistoryRunTest, TheReportOfAnAttemptShowsItsKeyFacts) {
  SimulatedDispenser dispenser;
  ASSERT_EQ(Upgrade({Label(dispenser)}).exitStatus, 0);
  const auto package = history::DigestFile(folder_.path() / "download" / "demo-fw-2.1.zip");
  // Taken from the file the simulator received, so the report's digest is checked against the
  // bytes that arrived.
  const auto gz = history::DigestFile(dispenser.transferFolder() / "demo-fw-2.1.zip.gz");
  ASSERT_TRUE(package && gz);

  struct Case {
    const char* language;
    std::vector<std::string> facts;
  };
  // The facts are searched for in the raw HTML, so they are written as the page encodes them: the
  // apostrophe in the signature line appears as `&#39;`.
  for (const Case& c :
       {Case{"en",
             {"<html lang=\"en\">", "Dispenser Software Upgrade Service Report", Label(dispenser),
              "demo-fw-2.1.zip", package->sha256, gz->sha256, "Upgrade result", "Reset reply",
              "succeeded", "Station manager&#39;s signature", "<td>PC user</td>",
              platform::SignedInUserName()}},
        Case{"zh",
             {"<html lang=\"zh-CN\">", "油机软件升级服务报告", Label(dispenser), package->sha256,
              gz->sha256, "升级结果", "成功", "加油站负责人签字"}}}) {
    SCOPED_TRACE(c.language);
    const fs::path page = folder_.path() / (std::string("report-") + c.language + ".html");
    const ChildResult run =
        folder_.Run({"report", "1", "-o", page.string(), "--language", c.language});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string html = ReadFile(page);
    for (const std::string& fact : c.facts) EXPECT_TRUE(Contains(html, fact)) << fact;
  }
  // The history holds a single attempt, so record 7 does not exist. That gives exit status 2,
  // apart from the 1 returned when the history cannot be read.
  EXPECT_EQ(folder_.Run({"report", "7", "-o", "x.html"}).exitStatus, 2);
}

}  // namespace
}  // namespace ulvek::testing
