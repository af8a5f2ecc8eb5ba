/*
 * Holds the state that the steps of one session share: the upgrade stage, the connection and
 * whether its link is lost. A stage change goes through SetUpgradeStage, which tells the front end
 * and then has ReportReplyWait describe the reply now awaited. NoteLink turns transfer results
 * into a lost or restored link, and the next ReportReplyWait passes that on. ReplaceConnection
 * swaps the connection and forgets what was known through the old one.
 */
#include "dispenser/session_context.h"

#include <utility>

#include "dispenser/dispenser_texts.h"
#include "dispenser/reply_file.h"
#include "platform/local_time.h"

namespace ulvek {

SessionContext::SessionContext(SessionOptions sessionOptions, SessionFrontEnd& sessionFrontEnd,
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

bool AwaitsReply(int stage) { return stage == 1 || stage == 2 || stage == 4; }

// A failure that says nothing of the link (a missing file, a refused name, a local problem) does
// not count as its loss.
bool LinkFailed(FtpError error) {
  return error == FtpError::kUnreachable || error == FtpError::kTimeout ||
         error == FtpError::kTransfer || error == FtpError::kLoginRejected;
}

}  // namespace

SessionObserver& SessionContext::Observer() const {
  // One silent observer serves every context without its own, so callers need no null check.
  static SessionObserver silent;
  return options.observer != nullptr ? *options.observer : silent;
}

void SessionContext::SetUpgradeStage(int to) {
  // The exchange stores the new stage and yields the old one in one step. Setting the same stage
  // again reports nothing and keeps the start time of the running wait; going from 1 to 2 restarts
  // it.
  const int from = upgradeStage.exchange(to);
  if (from != to) {
    if (AwaitsReply(to)) {
      waitSince = std::chrono::system_clock::now();
    }
    frontEnd.UpgradeStageChanged(from, to);
    ReportReplyWait();
  }
}

void SessionContext::ReportReplyWait() {
  const int stage = upgradeStage.load();
  ReplyWait wait;
  wait.awaiting = AwaitsReply(stage);
  if (!wait.awaiting) {
    // The end of a wait is reported once, and only if a wait was reported before: a change from 0
    // to 3 sends nothing here.
    if (waitReported) {
      waitReported = false;
      frontEnd.ReplyWaitUpdated(wait);
    }
    return;
  }
  // The values for stage 1 are the defaults. Stage 2 replaces all three; stage 4 keeps the file
  // name, since both replies come under it.
  const Text* what = &texts::kAwaitedActivationReply;
  wait.step = SessionStep::kActivationReply;
  wait.fileName = std::string(kDataReplyName);
  if (stage == 2) {
    what = &texts::kAwaitedUpgradeResult;
    wait.step = SessionStep::kUpgradeResult;
    wait.fileName = std::string(kEventReplyName);
  } else if (stage == 4) {
    what = &texts::kAwaitedResetReply;
    wait.step = SessionStep::kResetReply;
  }
  wait.since = waitSince;
  wait.text = texts::WaitingText(options.language, *what, wait.fileName,
                                 platform::LocalTimeText(waitSince, "%H:%M:%S"));
  wait.connectionLost = linkLost;
  waitReported = true;
  frontEnd.ReplyWaitUpdated(wait);
}

void SessionContext::NoteLink(const FtpResult& result) {
  if (result) {
    if (linkLost) {
      linkLost = false;
      Log(texts::kConnectionRestored);
    }
  } else if (LinkFailed(result.error) && !linkLost && !Cancelled()) {
    // Set on the first failure only, so repeated failures log one message until a success clears
    // it.
    linkLost = true;
    Log(texts::kConnectionLost);
  }
}

void SessionContext::ReplaceConnection(std::unique_ptr<FtpConnection> connection) {
  if (m_pFtpConnection) {
    // Lowered before the old connection closes and raised only once the new one is in place with
    // its cancel flag; a null connection leaves it false.
    connected.store(false);
    m_pFtpConnection->Close();
    m_pFtpConnection.reset();
  }
  m_pFtpConnection = std::move(connection);
  linkLost = false;
  transferFolderReached = false;
  dispenser.clear();
  if (m_pFtpConnection) {
    m_pFtpConnection->SetCancelFlag(&cancel);
  }
  connected.store(m_pFtpConnection != nullptr);
}

}  // namespace ulvek
