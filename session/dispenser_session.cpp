/*
 * Turns the calls of the front end and the timer into jobs for one worker thread, which alone uses
 * the connection while it runs. Operator jobs are bracketed by busy events, and monitor passes
 * share that queue without them. Type, reset mode, connected state and stage bypass the queue as
 * atomics, so they can be set or read while a job runs. Shutdown cancels first, then joins the
 * threads, then closes the connection.
 */
#include "session/dispenser_session.h"

#include <utility>

#include "session/poll_timer.h"
#include "session/serial_worker.h"
#include "session/session_context.h"
#include "session/session_operations.h"

namespace ulvek {

// Members are destroyed in reverse order: the timer, whose tick posts to the worker, goes before
// the worker, and the context that queued jobs refer to goes last.
struct DispenserSession::Impl {
  Impl(SessionOptions options, SessionEvents& frontEnd, std::unique_ptr<Unpacker> unpacker)
      : context(std::move(options), frontEnd, std::move(unpacker)) {}

  // Queues an operation the operator asked for; the front end hears when it starts and ends.
  template <typename Operation>
  void PostOperatorOperation(Operation operation) {
    worker.Post([this, operation = std::move(operation)]() mutable {
      context.Tell([](SessionEvents& event) { event.BusyChanged(true); });
      context.inOperatorOperation = true;
      operation();
      context.inOperatorOperation = false;
      context.Tell([](SessionEvents& event) { event.BusyChanged(false); });
    });
  }

  SessionContext context;
  // A monitor pass is queued or running; further ticks start none until it has ended, also while
  // it waits for the operator to close a message.
  std::atomic<bool> pollPending{false};
  SerialWorker worker;
  PollTimer timer;
  std::atomic<bool> abandoned{false};
};

DispenserSession::DispenserSession(SessionOptions options, SessionEvents& frontEnd,
                                   std::unique_ptr<Unpacker> unpacker)
    : impl_(std::make_unique<Impl>(std::move(options), frontEnd, std::move(unpacker))) {}

DispenserSession::~DispenserSession() {
  Abandon();
  // Whatever a stopped send left in the scratch folder goes with the session.
  impl_->context.unpacker->RemoveScratchFolder();
}

void DispenserSession::Connect(ConnectRequest request) {
  // Runs before the move below empties the request, and on the caller's thread, so a pass queued
  // ahead of this connect already sees the new type.
  ChooseDispenserType(request.type);
  impl_->PostOperatorOperation(
      [this, request = std::move(request)] { ConnectDispenser(impl_->context, request); });
}

void DispenserSession::SendVersion(std::optional<std::string> version) {
  impl_->PostOperatorOperation(
      [this, version = std::move(version)] { SendVersionToDispenser(impl_->context, version); });
}

void DispenserSession::Activate(Activation when) {
  impl_->PostOperatorOperation(
      [this, when = std::move(when)] { SendActivateCommand(impl_->context, when); });
}

void DispenserSession::Reset(ResetMode mode, std::optional<DispenserType> type) {
  impl_->PostOperatorOperation(
      [this, mode, type] { SendResetCommand(impl_->context, mode, type); });
}

void DispenserSession::ChooseDispenserType(std::optional<DispenserType> type) {
  // No list entry has index -1, so it stands for no selection.
  impl_->context.chosenTypeIndex.store(type ? type->index : -1);
}

void DispenserSession::ChooseResetMode(ResetMode mode) {
  impl_->context.chosenResetMode.store(mode);
}

void DispenserSession::Poll() {
  Impl& impl = *impl_;
  if (!impl.context.connected.load()) {
    return;
  }
  bool idle = false;
  // Claims the pass in one atomic step, so of two simultaneous ticks one wins. With a 1 s period
  // and a pass of 3.5 s, the ticks in between return here.
  if (!impl.pollPending.compare_exchange_strong(idle, true)) {
    return;
  }
  const bool queued = impl.worker.Post([&impl] {
    // Clears the flag on every way out of the pass, an exception included; left set, it would
    // block all later passes.
    struct PendingReset {
      std::atomic<bool>& pending;
      ~PendingReset() { pending.store(false); }
    } reset{impl.pollPending};
    PollDispenserReplies(impl.context);
  });
  // A job that was not queued never runs its guard, so the claim is given back here.
  if (!queued) {
    impl.pollPending.store(false);
  }
}

void DispenserSession::StartPolling(std::chrono::milliseconds period) {
  if (impl_->abandoned.load()) {
    return;
  }
  impl_->timer.Start(period, [this] { Poll(); });
}

void DispenserSession::StopPolling() { impl_->timer.Stop(); }

void DispenserSession::Disconnect() {
  // Queued so that the connection is not closed under a running operation.
  impl_->worker.Post([this] { impl_->context.ReplaceConnection(nullptr); });
}

void DispenserSession::Abandon() {
  Impl& impl = *impl_;
  // The cancel flag must be up before the worker is stopped, so that a running operation sees it.
  // The timer goes before the worker, so no tick posts to a stopped one.
  impl.abandoned.store(true);
  impl.context.cancel.store(true);
  impl.timer.Stop();
  impl.worker.Stop();
  // The worker has ended, so the connection is free to close here.
  impl.context.ReplaceConnection(nullptr);
}

bool DispenserSession::WaitIdle(std::chrono::milliseconds timeout) {
  return impl_->worker.WaitIdle(timeout);
}

bool DispenserSession::IsConnected() const { return impl_->context.connected.load(); }

UpgradeStage DispenserSession::Stage() const { return impl_->context.upgradeStage.load(); }

}  // namespace ulvek
