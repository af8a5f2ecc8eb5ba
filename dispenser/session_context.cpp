#include "dispenser/session_context.h"

#include <utility>

namespace ulvek {

SessionContext::SessionContext(SessionOptions sessionOptions, SessionFrontEnd& sessionFrontEnd,
                               std::unique_ptr<Unpacker> sessionUnpacker)
    : options(std::move(sessionOptions)),
      frontEnd(sessionFrontEnd),
      unpacker(sessionUnpacker ? std::move(sessionUnpacker) : MakePlatformUnpacker()) {
  unpacker->SetCancelFlag(&cancel);
}

void SessionContext::SetUpgradeStage(int to) {
  const int from = upgradeStage.exchange(to);
  if (from != to) {
    frontEnd.UpgradeStageChanged(from, to);
  }
}

void SessionContext::ReplaceConnection(std::unique_ptr<FtpConnection> connection) {
  if (m_pFtpConnection) {
    connected.store(false);
    m_pFtpConnection->Close();
    m_pFtpConnection.reset();
  }
  m_pFtpConnection = std::move(connection);
  if (m_pFtpConnection) {
    m_pFtpConnection->SetCancelFlag(&cancel);
  }
  connected.store(m_pFtpConnection != nullptr);
}

}  // namespace ulvek
