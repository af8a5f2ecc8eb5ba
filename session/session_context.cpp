/*
 * Holds the state a dispenser session's operations share and reports its changes to the listeners.
 * Stage events enter through Advance, which stores the next stage; a real change is told first,
 * then the reply wait that follows from it. Request outcomes enter through NoteLink, whose
 * lost-link flag the next wait report carries while a reply is awaited.
 */
#include "session/session_context.h"

#include <utility>

#include "platform/local_time.h"
#include "session/dispenser_texts.h"

namespace ulvek {

SessionContext::SessionContext(SessionOptions sessionOptions, SessionEvents& sessionFrontEnd,
                               std::unique_ptr<Unpacker> sessionUnpacker)
    : options(std::move(sessionOptions)),
      frontEnd(sessionFrontEnd),
      unpacker(sessionUnpacker ? std::move(sessionUnpacker) : MakePlatformUnpacker()) {
  unpacker->SetCancelFlag(&cancel);
  const DeploySettings& deploy = options.deploy;
  for (const std::string* secret :
       {&deploy.passwordA, &deploy.passwordB, &deploy.passwordC, &deploy.dynamicPasswordKey}) {
    if (!secret->empty()) secrets.push_back(*secret);
  }
}

namespace {

// A failure that says nothing of the link (a missing file, a refused name, a local problem) does
// not count as its loss.
bool LinkFailed(FtpError error) {
  return error == FtpError::kUnreachable || error == FtpError::kTimeout ||
         error == FtpError::kTransfer || error == FtpError::kLoginRejected;
}

}  // namespace

StageTransition SessionContext::Advance(StageEvent event, ResetMode resetMode) {
  const StageTransition next = NextStage(upgradeStage.load(), event, resetMode);
  SetUpgradeStage(next.to);
  return next;
}

// Setting the stage already held does nothing, so waitSince keeps its time. On a change it is set
// first, because ReportReplyWait reads it.
void SessionContext::SetUpgradeStage(UpgradeStage to) {
  const UpgradeStage from = upgradeStage.exchange(to);
  if (from != to) {
    if (AwaitsReply(to)) {
      waitSince = std::chrono::system_clock::now();
    }
    Tell([&](SessionEvents& event) { event.StageChanged(from, to); });
    ReportReplyWait();
  }
}

void SessionContext::ReportReplyWait() {
  const UpgradeStageRow& stage = StageRow(upgradeStage.load());
  ReplyWait wait;
  wait.awaiting = stage.awaitedReply.has_value();
  if (!wait.awaiting) {
    // The closing report goes out once; later calls with no reply awaited stay silent.
    if (waitReported) {
      waitReported = false;
      Tell([&](SessionEvents& event) { event.ReplyWaitUpdated(wait); });
    }
    return;
  }
  wait.step = stage.replyStep;
  wait.fileName = std::string(*stage.awaitedReply);
  wait.since = waitSince;
  wait.text = texts::WaitingText(options.language, *stage.awaitedText, wait.fileName,
                                 platform::LocalTimeText(waitSince, "%H:%M:%S"));
  wait.connectionLost = linkLost;
  waitReported = true;
  Tell([&](SessionEvents& event) { event.ReplyWaitUpdated(wait); });
}

// Only changes are logged: timeout, timeout, success gives one lost line and one restored line. A
// failure that LinkFailed does not count leaves the flag as it stands.
void SessionContext::NoteLink(const FtpResult& result) {
  if (result) {
    if (linkLost) {
      linkLost = false;
      Log(texts::kConnectionRestored);
    }
  } else if (LinkFailed(result.error) && !linkLost && !Cancelled()) {
    linkLost = true;
    Log(texts::kConnectionLost);
  }
}

void SessionContext::ReplaceConnection(std::unique_ptr<FtpConnection> connection) {
  if (m_pFtpConnection) {
    // Other threads see the session as disconnected before the close begins, and as connected only
    // once the new connection watches the cancel flag.
    connected.store(false);
    m_pFtpConnection->Close();
    m_pFtpConnection.reset();
  }
  m_pFtpConnection = std::move(connection);
  // These facts belong to one connection. partialVersionOn is kept, since it names a dispenser and
  // must outlast a reconnect.
  linkLost = false;
  transferFolderReached = false;
  dispenser.clear();
  if (m_pFtpConnection) {
    m_pFtpConnection->SetCancelFlag(&cancel);
  }
  connected.store(m_pFtpConnection != nullptr);
}

}  // namespace ulvek
