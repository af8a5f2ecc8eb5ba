#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/system_text.h"
#include "session/dispenser_texts.h"
#include "session/dispenser_type.h"
#include "session/session_operations.h"

namespace ulvek {
namespace {

struct Account {
  std::string user;
  std::string password;
};

// The account of the dispenser type, or the first service account with the operator's dynamic
// password. Empty when no dispenser type is selected.
std::optional<Account> ChooseAccount(const ConnectRequest& request, const DeploySettings& deploy) {
  if (const std::optional<std::string>& password = request.credentials.dynamicPassword) {
    // The dispenser knows the password by its bytes in the system's code page, as the operator's
    // edit has always held it there. A password that code page cannot spell goes as it is.
    return Account{deploy.firstServiceUser,
                   platform::ToSystemCodePage(*password).value_or(*password)};
  }
  const std::optional<DispenserType>& type = request.type;
  if (!type) {
    return std::nullopt;
  }
  const std::string& user =
      type->user == ServiceUser::kFirst ? deploy.firstServiceUser : deploy.secondServiceUser;
  switch (type->password) {
    case ServicePassword::kA:
      return Account{user, deploy.passwordA};
    case ServicePassword::kB:
      return Account{user, deploy.passwordB};
    case ServicePassword::kC:
      return Account{user, deploy.passwordC};
  }
  return std::nullopt;
}

// Hands upload progress to the front end about ten times a second, and always the last report.
class ProgressThrottle {
 public:
  ProgressThrottle(SessionContext& session, std::string_view remoteName, std::uint64_t size)
      : session_(session), remoteName_(remoteName), size_(size) {}

  void Report(std::uint64_t sent, std::uint64_t total) {
    if (total == 0) {
      total = size_;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool last = total != 0 && sent >= total;
    if (!last && reported_ && now - lastReport_ < kInterval) {
      return;
    }
    if (last && lastSent_ == sent && reported_) {
      return;
    }
    reported_ = true;
    lastReport_ = now;
    lastSent_ = sent;
    session_.Tell([&](SessionEvents& event) { event.UploadProgress(remoteName_, sent, total); });
  }

  // After a successful upload: the final count, unless it has been reported already.
  void Finish() { Report(size_, size_); }

 private:
  static constexpr std::chrono::milliseconds kInterval{100};

  SessionContext& session_;
  std::string remoteName_;
  std::uint64_t size_;
  bool reported_ = false;
  std::uint64_t lastSent_ = 0;
  std::chrono::steady_clock::time_point lastReport_{};
};

}  // namespace

void ConnectDispenser(SessionContext& session, const ConnectRequest& request) {
  session.Log(texts::kConnecting);

  const std::optional<Account> account = ChooseAccount(request, session.options.deploy);
  if (const std::optional<std::string>& dynamicPassword = request.credentials.dynamicPassword) {
    // Whatever the dispenser or its server says back must not show the password it was given.
    for (const std::string& secret : {*dynamicPassword, account->password}) {
      if (!secret.empty() && std::find(session.secrets.begin(), session.secrets.end(), secret) ==
                                 session.secrets.end()) {
        session.secrets.push_back(secret);
      }
    }
  }
  session.Tell([&](SessionEvents& event) { event.Connecting(request); });

  // The old connection goes first, so a failed reconnect leaves the session not connected.
  session.ReplaceConnection(nullptr);

  const Endpoint& endpoint = request.endpoint;
  FtpResult result;
  if (!account) {
    result = {FtpError::kNotConnected, "no dispenser type selected"};
  } else if (!endpoint.port) {
    result = {FtpError::kUnreachable, "port number out of range"};
  } else {
    auto connection = std::make_unique<FtpConnection>(session.options.ftpTimeouts);
    connection->SetCancelFlag(&session.cancel);
    result = connection->Connect(
        FtpEndpoint{endpoint.host, *endpoint.port, account->user, account->password});
    if (result) {
      session.ReplaceConnection(std::move(connection));
      session.dispenser = endpoint.host + ":" + std::to_string(*endpoint.port);
    }
  }

  if (session.m_pFtpConnection) {
    session.Tell([&](SessionEvents& event) { event.Connected(request); });
    session.Log(texts::kConnectSucceeded);
  } else {
    session.Log(texts::kConnectFailed);
  }

  StepOutcome outcome = StepOutcome::kSucceeded;
  if (!result) {
    outcome = result.error == FtpError::kLoginRejected ? StepOutcome::kLoginRejected
                                                       : StepOutcome::kFailed;
  }
  session.FinishStep(SessionStep::kConnect, outcome, result ? std::string() : result.detail);
}

FtpResult PutDispenserFile(SessionContext& session, const std::filesystem::path& localPath,
                           std::string_view remoteName, bool reportProgress) {
  if (!session.m_pFtpConnection) {
    session.Show(texts::kPutNotConnected);
    return {FtpError::kNotConnected, "not connected"};
  }
  if (!reportProgress) {
    FtpResult result = session.m_pFtpConnection->PutFile(localPath, remoteName);
    session.NoteLink(result);
    return result;
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(localPath, error);
  ProgressThrottle throttle(session, remoteName, error ? 0 : size);
  FtpResult result = session.m_pFtpConnection->PutFile(
      localPath, remoteName,
      [&throttle](std::uint64_t sent, std::uint64_t total) { throttle.Report(sent, total); });
  session.NoteLink(result);
  if (result) {
    throttle.Finish();
  }
  return result;
}

bool GetDispenserFile(SessionContext& session, std::string_view remoteName) {
  return static_cast<bool>(FetchDispenserFile(session, remoteName, std::nullopt));
}

FtpResult FetchDispenserFile(SessionContext& session, std::string_view remoteName,
                             std::optional<std::uint64_t> maxBytes) {
  if (!session.m_pFtpConnection) {
    session.Log(texts::kGetNotConnected);
    return {FtpError::kNotConnected, "not connected"};
  }
  FtpResult result =
      session.m_pFtpConnection->GetFile(remoteName, session.LocalFile(remoteName), {}, maxBytes);
  session.NoteLink(result);
  session.Log(result ? texts::kDownloadSucceeded : texts::kDownloadFailed);
  return result;
}

}  // namespace ulvek
