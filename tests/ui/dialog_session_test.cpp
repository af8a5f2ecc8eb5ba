#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "tests/support/simulated_dispenser.h"
#include "tests/ui/gui_test_support.h"
#include "tests/ui/main_dialog_ids.h"
#include "ui/main_dialog.h"

namespace ulvek::testing {
namespace {

using namespace main_ids;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A TCP listener on 127.0.0.1 that lets clients connect and never says a word: the kernel
// completes the handshake, nobody reads or writes.
class SilentListener {
 public:
  SilentListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(socket_); }
  unsigned short port() const { return port_; }

 private:
  int socket_ = -1;
  unsigned short port_ = 0;
};

// How often the dispenser has been asked for a folder listing.
std::size_t Listings(const SimulatedDispenser& sim) {
  const std::string output = sim.output();
  std::size_t count = 0;
  for (const char* command : {"CMD MLSD", "CMD LIST"}) {
    for (std::size_t at = output.find(command); at != std::string::npos;
         at = output.find(command, at + 1)) {
      ++count;
    }
  }
  return count;
}

class DialogSessionTest : public GuiTest {
 protected:
  void Open() {
    dialog_ = std::make_unique<CUlvekFtpToolDlg>(ExampleDeploy());
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }
  template <typename Widget>
  Widget* Get(int id) {
    return Control<Widget>(dialog_.get(), id);
  }
  // Points the dialog at a local server; never at the default address.
  void PointAt(unsigned short port) {
    Get<QLineEdit>(kIp)->setText(QStringLiteral("127.0.0.1"));
    Get<QLineEdit>(kPort)->setText(QString::number(port));
  }
  void Click(int id) { QTest::mouseClick(Get<QPushButton>(id), Qt::LeftButton); }
  // The sample unpacker and one demo package, fw-2.1.zip, in the working folder.
  void PrepareVersion() {
    const fs::path source(ULVEK_SOURCE_DIR);
    fs::copy_file(source / "examples" / "rar.sh", work_ / "rar.sh");
    fs::copy(source / "examples" / "7z", work_ / "7z", fs::copy_options::recursive);
    ASSERT_EQ(
        RunProgram({ULVEK_SYSTEM_PYTHON, (source / "scripts" / "make_demo_package.py").string(),
                    "fw-2.1.zip", "--deploy", (source / "deploy.example.ini").string(), "--out",
                    (work_ / "download").string()}),
        0);
  }
  // Connects to `sim` as a second-generation dispenser and waits for the first pass to reach
  // the transfer folder.
  void ConnectTo(const SimulatedDispenser& sim) {
    PointAt(sim.port());
    Control<QComboBox>(dialog_.get(), kType)->setCurrentIndex(2);
    Click(kConnect);
    ASSERT_TRUE(WaitUntil([&] { return dialog_->Session().IsConnected(); }, 15s)) << sim.output();
    ASSERT_TRUE(WaitUntil([&] { return Get<QPushButton>(kActivate)->isEnabled(); }, 10s));
  }
  QString Log() { return Get<QPlainTextEdit>(kLog)->toPlainText(); }

  std::unique_ptr<CUlvekFtpToolDlg> dialog_;
};

TEST_F(DialogSessionTest, ExitDuringAConnectToASilentServerClosesAtOnce) {
  SilentListener silent;
  Open();
  PointAt(silent.port());
  Click(kConnect);
  // The attempt is under way: the session disables the button while it runs.
  ASSERT_TRUE(WaitUntil([&] { return !Get<QPushButton>(kConnect)->isEnabled(); }));
  QTest::qWait(200);

  const auto start = std::chrono::steady_clock::now();
  Click(kExit);
  EXPECT_FALSE(dialog_->isVisible());
  dialog_.reset();  // the window goes: the session's worker must be gone too
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(DialogSessionTest, FailedConnectIsLoggedAndRemembersTheSettings) {
  unsigned short closedPort = 0;
  {
    SilentListener gone;
    closedPort = gone.port();
  }
  Open();
  PointAt(closedPort);
  Control<QComboBox>(dialog_.get(), kType)->setCurrentIndex(3);
  Click(kConnect);
  // The settings are remembered as the attempt ends.
  ASSERT_TRUE(WaitUntil([&] { return Setting("type") != "<absent>"; }, 10s));
  EXPECT_TRUE(Get<QPushButton>(kConnect)->isEnabled());
  EXPECT_FALSE(Log().isEmpty());
  EXPECT_FALSE(dialog_->Session().IsConnected());
  EXPECT_EQ(Setting("IP"), "127.0.0.1");
  EXPECT_EQ(Setting("port"), std::to_string(closedPort));
  EXPECT_EQ(Setting("type"), "3");
}

TEST_F(DialogSessionTest, WholeUpgradeThroughTheDialogsButtons) {
  PrepareVersion();
  SimulatorOptions simulator;
  simulator.type = 2;
  SimulatedDispenser sim(simulator);
  MessageBoxCatcher boxes;
  Open();
  // A timer tick walks into the transfer folder and makes activating possible.
  ConnectTo(sim);

  auto* versions = Get<QListWidget>(kVersionList);
  ASSERT_EQ(versions->count(), 1);
  versions->item(0)->setSelected(true);
  Click(kSendVersion);
  ASSERT_TRUE(WaitUntil([&] { return !boxes.boxes().empty(); }, 60s)) << Log().toStdString();
  ASSERT_TRUE(sim.waitForEvent("stored", 1s, 2));
  // The upload showed its progress under the log and hid it again once the send was over.
  auto* progress = dialog_->findChild<QProgressBar*>();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !progress->isVisible(); }));
  EXPECT_TRUE(progress->format().contains(QStringLiteral(".ai")))
      << progress->format().toStdString();
  EXPECT_EQ(progress->value(), progress->maximum());

  Click(kActivate);
  ASSERT_TRUE(WaitUntil([&] { return dialog_->Session().UpgradeStage() == 1; }, 15s));
  // What the monitor waits for shows in the status area below the log, not in the log.
  auto* waitStatus = dialog_->findChild<QLabel*>(QStringLiteral("waitStatus"));
  ASSERT_NE(waitStatus, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return waitStatus->isVisible(); }));
  EXPECT_TRUE(waitStatus->text().startsWith(QString::fromUtf8("自 ")))
      << waitStatus->text().toStdString();
  EXPECT_TRUE(waitStatus->text().contains(QStringLiteral("RCMData.xml")))
      << waitStatus->text().toStdString();
  // Replies follow on the ticks; the automatic reset ends with the reset reply.
  ASSERT_TRUE(WaitUntil(
      [&] { return sim.commandsReceived().size() == 2 && dialog_->Session().UpgradeStage() == 0; },
      30s))
      << Log().toStdString() << sim.output();
  EXPECT_EQ(sim.commandsReceived(), (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
  EXPECT_TRUE(Log().contains(QString::fromUtf8("返回结果成功，油机开始复位")))
      << Log().toStdString() << sim.output();
  EXPECT_TRUE(WaitUntil([&] { return !waitStatus->isVisible(); }));
  EXPECT_FALSE(Log().contains(QString::fromUtf8("起等待")));
  Click(kExit);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_FALSE(dialog_->Session().IsConnected());
}

// The box that ends sending a version waits for the operator without stopping the reply monitor:
// the dialog's timer goes on ticking inside the box, and each tick runs a pass.
TEST_F(DialogSessionTest, PollPassesGoOnWhileTheSendVersionBoxIsOpen) {
  PrepareVersion();
  SimulatorOptions simulator;
  simulator.type = 2;
  SimulatedDispenser sim(simulator);
  Open();
  ConnectTo(sim);
  Get<QListWidget>(kVersionList)->item(0)->setSelected(true);

  QString shown;
  std::size_t listingsWhenShown = 0;
  std::size_t listingsWhileOpen = 0;
  bool closed = false;
  QDeadlineTimer giveUp;
  // Runs inside the box's own event loop; closes the box after two passes, or after 10 s.
  QTimer watch;
  watch.callOnTimeout([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || closed) return;
    if (shown.isEmpty()) {
      shown = box->text();
      listingsWhenShown = Listings(sim);
      giveUp.setRemainingTime(10000);
      return;
    }
    listingsWhileOpen = Listings(sim) - listingsWhenShown;
    if (listingsWhileOpen >= 2 || giveUp.hasExpired()) {
      closed = true;
      box->button(QMessageBox::Ok)->click();
    }
  });
  watch.start(20);
  Click(kSendVersion);
  ASSERT_TRUE(WaitUntil([&] { return closed; }, 60s)) << Log().toStdString();
  EXPECT_EQ(shown, QString::fromUtf8("发送版本到油机成功,请继续完成后面的步骤"));
  EXPECT_GE(listingsWhileOpen, 2u) << sim.output();
}

TEST_F(DialogSessionTest, CloseBoxWhileConnectedDropsTheConnection) {
  SimulatorOptions simulator;
  simulator.type = 2;
  SimulatedDispenser sim(simulator);
  Open();
  PointAt(sim.port());
  Control<QComboBox>(dialog_.get(), kType)->setCurrentIndex(2);
  Click(kConnect);
  ASSERT_TRUE(WaitUntil([&] { return dialog_->Session().IsConnected(); }, 15s)) << sim.output();
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_FALSE(dialog_->Session().IsConnected());
}

}  // namespace
}  // namespace ulvek::testing
