/*
 * Checks how DialogFrontEnd carries a worker thread's reports to the user-interface thread. The
 * fixture gives it a surface of callbacks that append one text line each to seen_, so a test can
 * compare what arrived and in which order. Reports come from a std::thread, while the test body,
 * itself on the user-interface thread, decides when queued reports may run: WaitUntil and
 * QTest::qWait let them through, a plain sleep or join does not. The last test looks at the stored
 * settings instead.
 */
#include "ui/dialog_front_end.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "settings/settings_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/ui/gui_test_support.h"

namespace ulvek::testing {
namespace {

using namespace std::chrono_literals;

// A front end whose surface records what reached the user-interface thread.
class DialogFrontEndTest : public ::testing::Test {
 protected:
  DialogFrontEndTest() {
    DialogFrontEnd::Surface surface;
    surface.appendLog = [this](const std::string& line) { Record("log " + line); };
    surface.activationOpened = [this] { Record("activate on"); };
    surface.showUploadProgress = [this](const std::string& name, std::uint64_t sent,
                                        std::uint64_t total) {
      Record("progress " + name + " " + std::to_string(sent) + "/" + std::to_string(total));
    };
    surface.busyChanged = [this](bool busy) { Record(busy ? "busy" : "idle"); };
    surface.showMessage = [this](const std::string& text) {
      Record("box " + text);
      // Runs inside the callback, so the box counts as open until the hook returns.
      if (onMessage_) onMessage_();
    };
    surface.openMessage = [this](const std::string& text) { Record("notice " + text); };
    frontEnd_ = std::make_unique<DialogFrontEnd>(std::move(surface), work_ / "conn.ini");
  }

  void Record(std::string entry) {
    // This is also why seen_ needs no lock: callbacks and test body share one thread.
    EXPECT_EQ(std::this_thread::get_id(), uiThread_);
    seen_.push_back(std::move(entry));
  }

  ScratchFolder work_;
  const std::thread::id uiThread_ = std::this_thread::get_id();
  std::vector<std::string> seen_;
  std::function<void()> onMessage_;
  // Declared last so that it is destroyed first: its callbacks use seen_ and onMessage_.
  std::unique_ptr<DialogFrontEnd> frontEnd_;
};

TEST_F(DialogFrontEndTest, ReportsReachTheUserInterfaceThreadInCallOrder) {
  std::thread worker([this] {
    frontEnd_->BusyChanged(true);
    frontEnd_->AppendLog("one");
    // A second-generation dispenser takes the activation only from its transfer folder.
    frontEnd_->Connected(ConnectRequest{EndpointOf("127.0.0.1", "21"), FindDispenserType(2), {}});
    // Type 0 gives the first "activate on" right here; the second comes from
    // TransferFolderReached. The type 2 call above adds no entry, so nine calls leave eight.
    frontEnd_->Connected(ConnectRequest{EndpointOf("127.0.0.1", "21"), FindDispenserType(0), {}});
    frontEnd_->AppendLog("two");
    frontEnd_->ShowMessage("note");
    frontEnd_->TransferFolderReached();
    frontEnd_->AppendLog("three");
    frontEnd_->BusyChanged(false);
  });
  // Must come before the join: ShowMessage holds the worker until this thread has shown the box,
  // so joining first would deadlock.
  ASSERT_TRUE(WaitUntil([&] { return seen_.size() == 8; }));
  worker.join();
  EXPECT_EQ(seen_, (std::vector<std::string>{"busy", "log one", "activate on", "log two",
                                             "box note", "activate on", "log three", "idle"}));
}

TEST_F(DialogFrontEndTest, WorkerWaitsUntilTheMessageIsClosed) {
  std::atomic<bool> returned = false;
  // Starts as true so that the test also fails if the hook never runs.
  bool returnedWhileOpen = true;
  onMessage_ = [&] {
    QTest::qWait(200);  // the operator reads the message
    returnedWhileOpen = returned;
  };
  std::thread worker([&] {
    frontEnd_->ShowMessage("read me");
    returned = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_FALSE(returnedWhileOpen);
  EXPECT_EQ(seen_, (std::vector<std::string>{"box read me"}));
}

TEST_F(DialogFrontEndTest, NoticeIsOpenedWithoutHoldingTheWorker) {
  onMessage_ = [] { QTest::qWait(5000); };  // a box that would wait for the operator
  std::thread worker([this] {
    frontEnd_->AppendLog("sent");
    frontEnd_->ShowNotice("done");
    frontEnd_->AppendLog("polled");
  });
  // Joining before events are processed works only because none of the three calls waits for this
  // thread.
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return seen_.size() == 3; }, 1s));
  EXPECT_EQ(seen_, (std::vector<std::string>{"log sent", "notice done", "log polled"}));
}

TEST_F(DialogFrontEndTest, ShutdownReleasesAWaitingWorkerAndSilencesTheDialog) {
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    frontEnd_->AppendLog("before");
    frontEnd_->ShowMessage("never shown");
    returned = true;
  });
  // The user-interface thread is busy elsewhere: the message cannot show.
  std::this_thread::sleep_for(100ms);
  // The sleep processed no events, so ShowMessage is still waiting.
  EXPECT_FALSE(returned);
  const auto start = std::chrono::steady_clock::now();
  frontEnd_->BeginShutdown();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);

  frontEnd_->AppendLog("after");
  frontEnd_->ShowMessage("after");  // returns at once
  // Lets anything still queued run; even "before", reported ahead of the shutdown, must not
  // appear.
  QTest::qWait(50);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(DialogFrontEndTest, ProgressFloodShowsTheLatestState) {
  std::thread worker([this] {
    // Makes 10001 reports, all queued before this thread handles events again; fewer than 100
    // entries means that they were merged.
    for (std::uint64_t sent = 0; sent <= 100000; sent += 10) {
      frontEnd_->UploadProgress("fw.gz", sent, 100000);
    }
    frontEnd_->AppendLog("sent");
  });
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return !seen_.empty() && seen_.back() == "log sent"; }));
  ASSERT_GE(seen_.size(), 2u);
  EXPECT_LT(seen_.size(), 100u);
  // Merging must keep the last report and leave it ahead of the log line that followed it.
  EXPECT_EQ(seen_[seen_.size() - 2], "progress fw.gz 100000/100000");
}

TEST_F(DialogFrontEndTest, ChoicesAreRememberedWhenTheirStepEnds) {
  // Opens the file anew on each call, so it sees what has been written by then.
  const auto stored = [this](const char* key) {
    return SettingsFile(work_ / "conn.ini").ReadText("Server", key, "<absent>");
  };
  frontEnd_->ConnectAsked("127.0.0.1", "0021", 3);
  std::thread([&] {
    frontEnd_->Connecting(
        ConnectRequest{EndpointOf("127.0.0.1", "0021"), FindDispenserType(3), {}});
    EXPECT_EQ(stored("IP"), "<absent>");
    // A failed attempt ends the step too, so address, port and type are stored all the same.
    frontEnd_->StepFinished({SessionStep::kConnect, StepOutcome::kFailed, "", {}});
    CommandDelivery activation{SessionStep::kActivate, "SwUpdate", true, "2026/12/24 23:00:00"};
    activation.written = activation.completed = true;
    frontEnd_->CommandDelivered(activation);
    // A local file error stops the command before anything is remembered.
    CommandDelivery reset{SessionStep::kReset, "Reset", true, ""};
    // Only written is set, not completed, so resettype stays absent; the activation above had both
    // and is stored.
    reset.written = true;
    frontEnd_->CommandDelivered(reset);
  }).join();
  EXPECT_EQ(stored("IP"), "127.0.0.1");
  EXPECT_EQ(stored("port"), "0021");  // as typed
  EXPECT_EQ(stored("type"), "3");
  EXPECT_EQ(stored("activatetype"), "1");
  EXPECT_EQ(stored("resettype"), "<absent>");
}

}  // namespace
}  // namespace ulvek::testing
