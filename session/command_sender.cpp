#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "formats/command_file.h"
#include "formats/reply_file.h"
#include "session/dispenser_texts.h"
#include "session/dispenser_type.h"
#include "session/session_operations.h"

namespace ulvek {
namespace {

bool WriteCommandFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return false;  // nothing of ours is there
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    // A half-written command must not lie around to be sent by mistake later.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
  }
  return true;
}

bool DeleteCommandFile(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  return !error;
}

struct CommandTexts {
  Text sent;
  Text failed;
};

struct DeliveryResult {
  bool written = false;   // the local command file was written
  bool uploaded = false;  // and stored on the dispenser
  bool deleted = false;   // and the local file deleted again
  FactTime storedAt{};    // when it was stored
  std::string detail;

  StepOutcome Outcome() const { return uploaded ? StepOutcome::kSucceeded : StepOutcome::kFailed; }
};

// Tells what became of the command, unless it never got as far as a local file.
void ReportDelivery(SessionContext& session, CommandDelivery delivery,
                    const DeliveryResult& result) {
  if (!result.written) return;
  delivery.written = result.written;
  delivery.uploaded = result.uploaded;
  delivery.completed = result.written && result.deleted;
  delivery.storedAt = result.storedAt;
  session.Tell([&](SessionEvents& event) { event.CommandDelivered(delivery); });
}

// Writes the command file, uploads it and logs the outcome; `onOutcome` runs right after the
// log line (the stage change), before the local file is deleted. A local file error is shown in a
// message and ends the command there.
template <typename OnOutcome>
DeliveryResult DeliverCommand(SessionContext& session, const std::string& command,
                              std::initializer_list<std::string_view> replyNames,
                              const CommandTexts& lines, OnOutcome onOutcome) {
  DeliveryResult delivery;
  const std::filesystem::path localPath = session.LocalFile(kCommandFileName);
  if (!WriteCommandFile(localPath, command)) {
    session.Show(session.Say(texts::kLocalFileWriteFailed) + std::string(kCommandFileName));
    delivery.detail = "command file cannot be written";
    return delivery;
  }
  delivery.written = true;
  // Without a note of the replies already there, an old reply could pass for the answer to this
  // command; a command that cannot be told apart from its predecessors is not sent.
  FtpResult upload{FtpError::kNotConnected, "not connected"};
  const FtpResult noted =
      session.m_pFtpConnection ? NoteReplyFiles(session, replyNames) : FtpResult{};
  if (!noted) {
    upload = noted;
  } else {
    upload = PutDispenserFile(session, localPath, kCommandFileName);
  }
  delivery.uploaded = static_cast<bool>(upload);
  if (delivery.uploaded) delivery.storedAt = std::chrono::system_clock::now();
  delivery.detail = upload.detail;
  session.Log(upload ? lines.sent : lines.failed);
  onOutcome(delivery.uploaded);
  delivery.deleted = DeleteCommandFile(localPath);
  if (!delivery.deleted) {
    session.Show(session.Say(texts::kLocalFileDeleteFailed) + std::string(kCommandFileName));
    delivery.detail = "command file cannot be deleted";
  }
  return delivery;
}

}  // namespace

void SendActivateCommand(SessionContext& session, const Activation& when) {
  if (session.m_pFtpConnection && !session.partialVersionOn.empty() &&
      session.partialVersionOn == session.dispenser) {
    // The dispenser would install firmware that may have arrived only in part.
    session.Log(texts::kActivateAfterFailedSend);
    session.FinishStep(SessionStep::kActivate, StepOutcome::kFailed,
                       "the last send of a version to this dispenser failed");
    return;
  }
  const std::string command = BuildSwUpdateCommand(when.delayed, when.timeText);

  const DeliveryResult delivery =
      DeliverCommand(session, command, {kDataReplyName, kEventReplyName},
                     {texts::kActivateSent, texts::kActivateFailed}, [&session](bool uploaded) {
                       session.Advance(uploaded ? StageEvent::kActivationUploaded
                                                : StageEvent::kActivationNotUploaded);
                     });
  ReportDelivery(session,
                 CommandDelivery{SessionStep::kActivate, kSwUpdateCommandName, when.delayed,
                                 when.delayed ? when.timeText : std::string()},
                 delivery);
  session.FinishStep(SessionStep::kActivate, delivery.Outcome(), delivery.detail,
                     delivery.uploaded ? delivery.storedAt : std::chrono::system_clock::now());
}

void SendResetCommand(SessionContext& session, ResetMode mode,
                      const std::optional<DispenserType>& type) {
  // A reset the operator sends by hand waits for the dispenser's own moment.
  const bool waitActivate = mode == ResetMode::kManual;
  const ResetCommand kind = ResetCommandFor(type);
  const std::string command = BuildResetCommandOfKind(kind, waitActivate);

  const DeliveryResult delivery = DeliverCommand(
      session, command, {kDataReplyName}, {texts::kResetSent, texts::kResetFailed},
      [&session](bool uploaded) {
        session.Advance(uploaded ? StageEvent::kResetUploaded : StageEvent::kResetNotUploaded);
      });
  ReportDelivery(session,
                 CommandDelivery{SessionStep::kReset, ResetCommandName(kind), waitActivate, {}},
                 delivery);
  session.FinishStep(SessionStep::kReset, delivery.Outcome(), delivery.detail,
                     delivery.uploaded ? delivery.storedAt : std::chrono::system_clock::now());
}

}  // namespace ulvek
