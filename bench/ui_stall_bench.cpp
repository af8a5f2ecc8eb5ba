// The longest stall of the user-interface event loop while a 20 MiB version is sent to the
// simulated dispenser and poll passes run: a timer ticking every 2 ms on the UI thread notes the
// gaps between its ticks, while a dispenser session reports through the dialog's own front end,
// which queues every report to the UI thread.
#include <QApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <functional>

#include "bench/bench_support.h"
#include "session/dispenser_session.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/simulated_dispenser.h"
#include "ui/dialog_front_end.h"
#include "ui/operation_log.h"

namespace ulvek::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kTickMilliseconds = 2;
constexpr int kPollMilliseconds = 250;

// The dialog's front end, plus the step outcomes handed to the UI thread, where this benchmark
// decides its next step as the operator would.
class SteppingFrontEnd : public SessionEvents {
 public:
  using StepHandler = std::function<void(SessionStep, StepOutcome)>;
  // Keeps a reference and a plain pointer, so the dialog front end and the UI object must both
  // outlive this object.
  SteppingFrontEnd(DialogFrontEnd& dialog, QObject* uiObject, StepHandler onStep)
      : dialog_(dialog), uiObject_(uiObject), onStep_(std::move(onStep)) {}

  void AppendLog(const std::string& line) override { dialog_.AppendLog(line); }
  void ShowMessage(const std::string& text) override { dialog_.ShowMessage(text); }
  void Connected(const ConnectRequest& request) override { dialog_.Connected(request); }
  void TransferFolderReached() override { dialog_.TransferFolderReached(); }
  void UploadProgress(std::string_view name, std::uint64_t sent, std::uint64_t total) override {
    dialog_.UploadProgress(name, sent, total);
  }
  void BusyChanged(bool busy) override { dialog_.BusyChanged(busy); }
  // Unlike the other reports, this one is not passed to the dialog front end. Step and outcome are
  // copied out because the queued call runs after this function may have returned, when the report
  // may be gone. The call runs on the thread of uiObject_, so the handler can touch widgets and
  // timers without locks.
  void StepFinished(const StepReport& report) override {
    QMetaObject::invokeMethod(
        uiObject_, [this, step = report.step, outcome = report.outcome] { onStep_(step, outcome); },
        Qt::QueuedConnection);
  }

 private:
  DialogFrontEnd& dialog_;
  QObject* uiObject_;
  StepHandler onStep_;
};

// Gaps between the ticks of a fast timer on the UI thread.
class StallMeter {
 public:
  // A precise timer is asked for because Qt's default coarse type may shift its ticks, which would
  // blur gaps of a few milliseconds. Ticks need a running event loop, so the measurement begins
  // with app.exec().
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(kTickMilliseconds);
  }
  // The first tick has no predecessor and only sets last_. Ticks at 0, 2 and 45 ms give gaps of 2
  // and 43, so longest_ becomes 43. A gap includes the normal 2 ms interval.
  void Tick() {
    const auto now = Clock::now();
    if (ticks_++ > 0) {
      const double gap = Milliseconds(now - last_);
      longest_ = std::max(longest_, gap);
      // A gap is counted by the flag's value at its end, so one that spans the end of sending goes
      // into longest_ alone.
      if (sending_) longestWhileSending_ = std::max(longestWhileSending_, gap);
    }
    last_ = now;
  }
  void SetSending(bool sending) { sending_ = sending; }
  double longest() const { return longest_; }
  double longestWhileSending() const { return longestWhileSending_; }
  long ticks() const { return ticks_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  long ticks_ = 0;
  bool sending_ = false;
  double longest_ = 0;
  double longestWhileSending_ = 0;
};

int Run(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin when constructed. A value
  // already set in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  testing::ScratchFolder scratch;
  const fs::path work = scratch / "work";
  PrepareWorkFolder(work, kBigPackageName, kBigPackageSize);
  testing::SimulatorOptions simulatorOptions;
  simulatorOptions.type = 2;
  simulatorOptions.replyDelaySeconds = 0.5;
  testing::SimulatedDispenser dispenser(simulatorOptions);

  // Real widgets take the log lines and the progress, so their layout and painting load the UI
  // thread during the measurement.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* pane = new QPlainTextEdit;
  auto* progress = new QProgressBar;
  layout->addWidget(pane);
  layout->addWidget(progress);
  OperationLog log(pane);
  window.resize(800, 600);
  window.show();

  DialogFrontEnd::Surface surface;
  surface.appendLog = [&log](const std::string& line) { log.Append(QString::fromStdString(line)); };
  surface.activationOpened = [] {};
  surface.busyChanged = [](bool) {};
  surface.showUploadProgress = [progress](const std::string&, std::uint64_t sent,
                                          std::uint64_t total) {
    progress->setMaximum(1000);
    // Scaled to thousandths because the bar takes int values: 5242880 of 20971519 bytes gives 250.
    // The product is formed in 64 bits, and a zero total shows 0 instead of dividing by it.
    progress->setValue(total == 0 ? 0 : static_cast<int>(sent * 1000 / total));
  };
  // A message box is modal by design and waits for the operator; it is not a stall.
  surface.showMessage = [](const std::string&) {};
  surface.openMessage = [](const std::string&) {};
  DialogFrontEnd dialogFrontEnd(surface, work / "conn.ini");
  const ConnectRequest connect{
      EndpointOf("127.0.0.1", std::to_string(dispenser.port())), FindDispenserType(2), {}};
  const Activation activation{
      false, QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss").toStdString()};

  SessionOptions options;
  options.deploy = DemoDeploySettings();
  options.localFolder = work;
  options.downloadFolder = work / "download";
  options.unpackerFolder = work;

  StallMeter meter;
  QTimer pollTimer;
  // Declared before the front end because the step handler captures it, but created after it
  // because the session needs the front end.
  std::unique_ptr<DispenserSession> session;
  Clock::time_point sendStarted;
  double sendMilliseconds = 0;
  int failures = 0;
  // Drives the run as a chain on the UI thread: connecting starts the polls and the sending, the
  // sent version leads to activation, and the reset reply ends the loop. Any step that does not
  // succeed is counted and ends the loop at once. Other successful steps are ignored.
  SteppingFrontEnd frontEnd(dialogFrontEnd, &app, [&](SessionStep step, StepOutcome outcome) {
    if (outcome != StepOutcome::kSucceeded) {
      std::fprintf(stderr, "step %d failed (%d)\n", static_cast<int>(step),
                   static_cast<int>(outcome));
      ++failures;
      app.quit();
      return;
    }
    switch (step) {
      case SessionStep::kConnect:
        pollTimer.start(kPollMilliseconds);
        session->Poll();  // walks into the transfer folder before the version goes there
        // Set before SendVersion, so time the call itself holds up the UI thread counts as
        // sending.
        meter.SetSending(true);
        sendStarted = Clock::now();
        session->SendVersion(std::string(kBigPackageName));
        break;
      case SessionStep::kSendVersion:
        meter.SetSending(false);
        // Runs until the UI thread handles the queued outcome, so any wait in its event queue is
        // included.
        sendMilliseconds = Milliseconds(Clock::now() - sendStarted);
        session->Activate(activation);
        break;
      case SessionStep::kResetReply:
        app.quit();
        break;
      default:
        break;
    }
  });
  session = std::make_unique<DispenserSession>(options, frontEnd);
  // Only connected here; the timer starts once the connect step has succeeded.
  QObject::connect(&pollTimer, &QTimer::timeout, [&] { session->Poll(); });
  QTimer::singleShot(200, [&] { session->Connect(connect); });
  // Ends a run that gets no final reply within three minutes, and counts it as a failure so that
  // no figures are printed.
  QTimer::singleShot(180000, [&] {
    std::fprintf(stderr, "the upgrade did not end in time\n");
    ++failures;
    app.quit();
  });
  app.exec();
  // The timer stops first because its slot dereferences session, which is null after the reset.
  // The explicit reset matters too: frontEnd is declared later than session, so at the end of the
  // function it would be destroyed while the session still existed.
  pollTimer.stop();
  dialogFrontEnd.BeginShutdown();
  session.reset();
  // Checked after the teardown, since Fail exits without running the destructors of these locals.
  if (failures != 0) Fail("the upgrade against the simulator failed");

  std::printf(
      "ui stall: longest gap of a %d ms timer on the UI thread %.1f ms (%.1f ms while the "
      "20 MiB version was being sent, %.0f ms) over %ld ticks of a whole upgrade with "
      "polls every %d ms   (target <= 50 ms: %s)\n",
      kTickMilliseconds, meter.longest(), meter.longestWhileSending(), sendMilliseconds,
      meter.ticks(), kPollMilliseconds, Meets(meter.longest() <= 50.0));
  return 0;
}

}  // namespace
}  // namespace ulvek::bench

int main(int argc, char** argv) { return ulvek::bench::Run(argc, argv); }
