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
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/demo_package.h"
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
  // The sample unpacker and one demo package, fw-2.1.zip, in the working folder (`extra`: more
  // arguments for the package maker).
  void PrepareVersion(const std::vector<std::string>& extra = {}) {
    CopySampleUnpacker(work_.path());
    MakeDemoPackage(work_ / "download", "fw-2.1.zip", extra);
  }
  // A firmware pair in the simulator's transfer folder, as an earlier send left it, so that it
  // takes an activation.
  static void PlaceFirmware(const SimulatedDispenser& sim) {
    std::ofstream(sim.transferFolder() / "fw.zip.gz", std::ios::binary) << "gz";
    std::ofstream(sim.transferFolder() / "fw.zip.ai", std::ios::binary) << "ai";
  }
  // The four buttons that start an operation on the dispenser, and whether each is enabled.
  std::vector<bool> ActionButtonsEnabled() {
    std::vector<bool> enabled;
    for (int id : {kConnect, kSendVersion, kActivate, kReset}) {
      enabled.push_back(Get<QPushButton>(id)->isEnabled());
    }
    return enabled;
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
  // The settings are remembered as the attempt ends, and the button comes back then.
  ASSERT_TRUE(WaitUntil(
      [&] { return Setting("type") != "<absent>" && Get<QPushButton>(kConnect)->isEnabled(); },
      10s));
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
  ASSERT_TRUE(WaitUntil(
      [&] { return dialog_->Session().Stage() == UpgradeStage::kAwaitingActivationReply; }, 15s));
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
      [&] {
        return sim.commandsReceived().size() == 2 &&
               dialog_->Session().Stage() == UpgradeStage::kIdle;
      },
      30s))
      << Log().toStdString() << sim.output();
  EXPECT_EQ(sim.commandsReceived(), (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
  EXPECT_TRUE(WaitUntil([&] {
    return Log().contains(QString::fromUtf8("返回结果成功，油机开始复位"));
  })) << Log().toStdString()
      << sim.output();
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

// While a version is being sent, no button starts another operation on the dispenser, and a press
// is not kept for later; a send that failed (the dispenser kept only part of the firmware) is not
// activated: the activate button says why and sends nothing.
TEST_F(DialogSessionTest, NothingWaitsBehindASendAndAFailedSendIsNotActivated) {
  PrepareVersion({"--size", "1500000"});
  WriteConnIni("[Server]\nresettype=1\n");  // the reset button is there too
  SimulatorOptions simulator;
  simulator.type = 2;
  // Some four seconds for the .gz file (the simulator lets the first 300 kB through at once).
  simulator.extraArgs = {"--short-store", "--upload-rate", "300000"};
  SimulatedDispenser sim(simulator);
  MessageBoxCatcher boxes;
  Open();
  ConnectTo(sim);
  ASSERT_EQ(ActionButtonsEnabled(), (std::vector<bool>{true, true, true, true}));

  Get<QListWidget>(kVersionList)->item(0)->setSelected(true);
  Click(kSendVersion);
  EXPECT_EQ(ActionButtonsEnabled(), (std::vector<bool>{false, false, false, false}));
  ASSERT_TRUE(sim.waitForOutput("CMD STOR fw-2.1.zip.gz", 30s)) << Log().toStdString();
  for (int id : {kActivate, kConnect, kSendVersion, kReset}) Click(id);
  EXPECT_EQ(ActionButtonsEnabled(), (std::vector<bool>{false, false, false, false}));

  ASSERT_TRUE(WaitUntil([&] { return !boxes.boxes().empty(); }, 60s)) << Log().toStdString();
  EXPECT_EQ(boxes.boxes().front().text, QString::fromUtf8("发送版本到油机失败！"));
  ASSERT_TRUE(WaitUntil([&] { return Get<QPushButton>(kActivate)->isEnabled(); }));
  EXPECT_EQ(ActionButtonsEnabled(), (std::vector<bool>{true, true, true, true}));
  ASSERT_TRUE(dialog_->Session().WaitIdle(10s));
  EXPECT_EQ(boxes.boxes().size(), 1u) << "no press waited behind the send";
  EXPECT_EQ(sim.eventsOfKind("stored").size(), 2u) << "the firmware pair, sent once";

  Click(kActivate);
  const QString refusal = QString::fromUtf8(
      "上次发送版本到油机失败，油机上的固件文件可能不完整，未发送激活升级命令。请先重新发送版本");
  ASSERT_TRUE(WaitUntil([&] { return Log().contains(refusal); })) << Log().toStdString();
  ASSERT_TRUE(dialog_->Session().WaitIdle(10s));
  EXPECT_TRUE(sim.commandsReceived().empty()) << sim.output();
  EXPECT_FALSE(Log().contains(QString::fromUtf8("发送激活升级命令成功"))) << Log().toStdString();
  EXPECT_EQ(dialog_->Session().Stage(), UpgradeStage::kIdle);
}

// Opens the dialog in `language` and runs an upgrade with the manual reset to its end, watching
// what the operator sees at each box.
class DialogReplyTest : public DialogSessionTest {
 protected:
  // Each message box as it shows: its text, where the keyboard focus was, whether the waiting
  // status was shown; then the box is closed.
  struct SeenBox {
    QString text;
    bool waitStatusShown = false;
  };
  std::vector<SeenBox> seen_;
  QTimer watch_;

  void WatchBoxes() {
    watch_.callOnTimeout([this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      auto* status = dialog_->findChild<QLabel*>(QStringLiteral("waitStatus"));
      seen_.push_back({box->text(), status != nullptr && status->isVisible()});
      box->button(QMessageBox::Ok)->click();
    });
    watch_.start(20);
  }
};

// After the box that asks for the manual reset, the keyboard focus waits on the reset button (not
// on the activate button, where a reflex Space would send the activation again); the waiting
// status goes as soon as the final reply is read, while its box is still open.
TEST_F(DialogReplyTest, TheManualResetBoxLeavesTheFocusOnResetAndTheLastBoxNoStatus) {
  WriteConnIni("[Server]\nresettype=1\n");
  SimulatorOptions simulator;
  simulator.type = 2;
  SimulatedDispenser sim(simulator);
  PlaceFirmware(sim);
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  WatchBoxes();
  ConnectTo(sim);
  Get<QPushButton>(kActivate)->setFocus();
  QTest::keyClick(Get<QPushButton>(kActivate), Qt::Key_Space);
  const QString manualReset = QString::fromUtf8("返回结果成功，油机升级成功，请手动激活复位");
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::any_of(seen_.begin(), seen_.end(),
                           [&](const SeenBox& box) { return box.text == manualReset; });
      },
      30s))
      << Log().toStdString();
  ASSERT_TRUE(dialog_->Session().WaitIdle(10s));
  // Where the focus is once the box has gone and the dialog is the active window again.
  dialog_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  ASSERT_EQ(QApplication::focusWidget(), Get<QPushButton>(kReset));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(WaitUntil(
      [&] { return dialog_->Session().Stage() == UpgradeStage::kIdle && seen_.size() >= 2; }, 30s))
      << Log().toStdString();
  EXPECT_EQ(sim.commandsReceived(), (std::vector<std::string>{"SwUpdate", "ActivateSwUpdate"}));
  const SeenBox& last = seen_.back();
  EXPECT_TRUE(last.text.startsWith(QString::fromUtf8("返回结果成功，油机开始复位")))
      << last.text.toStdString();
  EXPECT_FALSE(last.waitStatusShown) << "the wait was over once the reset reply was read";
}

// The waiting status with a lost link, in both languages, is shown whole (the English one does
// not fit one line), and the whole text is its tooltip.
TEST_F(DialogSessionTest, TheWaitingStatusWithALostLinkIsShownWhole) {
  for (const Language language : {kEnglish, kChinese}) {
    SCOPED_TRACE(language == kEnglish ? "English" : "Chinese");
    g_language = language;
    SimulatorOptions simulator;
    simulator.type = 2;
    simulator.extraArgs = {"--no-reply", "upgrade"};
    SimulatedDispenser sim(simulator);
    PlaceFirmware(sim);
    Open();
    ConnectTo(sim);
    Click(kActivate);
    ASSERT_TRUE(WaitUntil(
        [&] { return dialog_->Session().Stage() == UpgradeStage::kAwaitingUpgradeResult; }, 30s))
        << Log().toStdString();
    sim.stop();
    auto* status = dialog_->findChild<QLabel*>(QStringLiteral("waitStatus"));
    ASSERT_NE(status, nullptr);
    const QString lost = language == kEnglish
                             ? QStringLiteral(" (the connection to the dispenser is lost)")
                             : QString::fromUtf8("（与油机的连接已断开）");
    ASSERT_TRUE(WaitUntil([&] { return status->toolTip().endsWith(lost); }, 30s))
        << status->toolTip().toStdString();
    EXPECT_TRUE(status->isVisible());
    const auto fitsItsRoom = [status] {
      const QRect room = status->contentsRect();
      return status->fontMetrics().boundingRect(room, Qt::TextWordWrap, status->text()).height() <=
             room.height();
    };
    // At the form's size the whole text shows.
    dialog_->resize(dialog_->DesignSize());
    EXPECT_EQ(status->text(), status->toolTip());
    EXPECT_TRUE(fitsItsRoom()) << status->text().toStdString();
    // Nothing of it hides under the exit button.
    EXPECT_LE(status->geometry().right(), Get<QPushButton>(kExit)->geometry().left());
    // In the narrowest window its middle gives way; the end (the lost link) stays in sight.
    dialog_->resize(dialog_->minimumSize());
    EXPECT_TRUE(fitsItsRoom()) << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith(lost.right(4))) << status->text().toStdString();
    EXPECT_EQ(status->toolTip().right(lost.size()), lost);
    Click(kExit);
    dialog_.reset();
  }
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
