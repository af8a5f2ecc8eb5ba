#include "history/history_recorder.h"

#include <utility>
#include <vector>

#include "ftp/port_text.h"
#include "history/file_digest.h"
#include "history/history_texts.h"

namespace ulvek::history {
namespace {

// Where the request connects to, as the history keeps it: no type selected is -1, and a port no
// connect can reach is kept as the FTP port it falls back to.
int PortOf(const ConnectRequest& request) {
  return static_cast<int>(request.endpoint.port.value_or(kFtpDefaultPort));
}
int TypeOf(const ConnectRequest& request) { return request.type ? request.type->index : -1; }

}  // namespace

HistoryRecorder::HistoryRecorder(HistoryStore& store, RecorderContext context, Language language,
                                 Note note)
    : store_(store), context_(std::move(context)), language_(language), note_(std::move(note)) {}

void HistoryRecorder::BeginAttempt(const ConnectRequest& request) {
  ip_ = request.endpoint.host;
  port_ = PortOf(request);
  type_ = TypeOf(request);
  Open();
}

void HistoryRecorder::EndAttempt(const std::string& result, const std::string& detail) {
  if (!attempt_) return;
  store_.SetResult(*attempt_, result, detail);
  result_ = result;
}

void HistoryRecorder::PlannedPackage(const std::string& name, const std::filesystem::path& path) {
  if (!attempt_) return;
  package_ = name;
  const std::optional<FileDigest> digest = DigestFile(path);
  store_.SetPackage(*attempt_, name,
                    digest ? std::optional<std::uint64_t>(digest->size) : std::nullopt,
                    digest ? digest->sha256 : std::string());
}

void HistoryRecorder::Open() {
  AttemptStart start;
  start.started = Now();
  start.computerUser = context_.computerUser;
  start.address = ip_;
  start.port = port_;
  start.type = type_;
  start.frontEnd = context_.frontEnd;
  start.programVersion = context_.programVersion;
  start.station = context_.station;
  start.dispenserName = context_.dispenserName;
  attempt_ = store_.BeginAttempt(start);
  versionSent_ = false;
  result_ = kUnfinished;
  failedSteps_.clear();
  package_.clear();
  if (!attempt_) return;
  AttachPendingConnect();
  // Said once, of the attempt right before this one, and never of one this session left behind
  // a moment ago (a second send of the dialog opens an attempt of its own).
  const auto earlier = store_.FindUnfinished(ip_, port_, *attempt_);
  if (earlier && !opened_.contains(earlier->id) && note_) {
    note_(std::string(Pick(texts::kEarlierUnfinishedPrefix, language_)) +
          std::to_string(earlier->id) +
          std::string(Pick(texts::kEarlierUnfinishedMiddle, language_)) + earlier->startedLocal +
          std::string(Pick(texts::kEarlierUnfinishedSuffix, language_)));
  }
  opened_.insert(*attempt_);
}

void HistoryRecorder::AttachPendingConnect() {
  if (!pendingConnect_) return;
  store_.AddStep(*attempt_, *pendingConnect_);
  pendingConnect_.reset();
}

void HistoryRecorder::JoinOrOpenForReset() {
  attempt_ = store_.FindAwaitingReset(ip_, port_);
  if (attempt_) {
    versionSent_ = true;
    result_ = kSucceeded;
    failedSteps_.clear();
    AttachPendingConnect();
  } else {
    Open();
  }
}

void HistoryRecorder::Connecting(const ConnectRequest& request) {
  const std::string& ip = request.endpoint.host;
  const int port = PortOf(request);
  const int typeIndex = TypeOf(request);
  if (attempt_ && (ip != ip_ || port != port_)) {
    attempt_.reset();  // another dispenser: what follows is not this attempt's
  }
  ip_ = ip;
  port_ = port;
  type_ = typeIndex;
}

void HistoryRecorder::SendingVersion(const std::string& versionName) {
  if (!attempt_ || versionSent_) Open();
  versionSent_ = true;
  // The package a run planned keeps its size and digest; another one is read anew.
  if (attempt_ && versionName != package_) {
    store_.SetPackage(*attempt_, versionName, std::nullopt, "");
  }
  package_ = versionName;
}

void HistoryRecorder::PackageRead(const std::filesystem::path& packagePath, std::uint64_t size) {
  if (!attempt_) return;
  const std::optional<FileDigest> digest = DigestFile(packagePath);
  store_.SetPackage(*attempt_, package_, size, digest ? digest->sha256 : std::string());
}

void HistoryRecorder::FirmwareUploaded(const std::filesystem::path& localPath,
                                       std::string_view remoteName, bool stored) {
  if (!attempt_) return;
  FirmwareRecord file;
  file.name = std::string(remoteName);
  if (const std::optional<FileDigest> digest = DigestFile(localPath)) {
    file.size = digest->size;
    file.sha256 = digest->sha256;
  }
  file.stored = stored;
  file.timeUtc = Now().utc;
  store_.AddFirmware(*attempt_, file);
}

void HistoryRecorder::CommandDelivered(const CommandDelivery& delivery) {
  facts_.command = std::string(delivery.commandName);
  facts_.activateAt = delivery.activateAt;
}

void HistoryRecorder::ReplyRead(const ReplyReport& reply) {
  facts_.acknowledge = reply.acknowledge;
  facts_.comment = reply.comment;
  facts_.commentEncoding = std::string(EncodingName(reply.encoding));
}

void HistoryRecorder::StepFinished(const StepReport& report) {
  const SessionStep step = report.step;
  const StepOutcome outcome = report.outcome;
  StepRecord record = std::move(facts_);
  facts_ = StepRecord{};
  record.step = StepName(step);
  record.outcome = OutcomeName(outcome);
  record.detail = report.detail;
  // The moment the fact happened (a reply read, a command stored), not the moment this is heard.
  record.time = report.at == FactTime{} ? Now() : MomentAt(report.at);

  if (step == SessionStep::kConnect && !attempt_) {
    pendingConnect_ = std::move(record);  // joins the attempt this connect leads to
    return;
  }
  if (!attempt_ && step == SessionStep::kSendVersion) {
    return;  // refused before it began (no version selected, not connected): nothing was sent
  }
  if (!attempt_) {
    if (step == SessionStep::kReset || step == SessionStep::kResetReply) {
      JoinOrOpenForReset();
    } else {
      Open();
    }
    if (!attempt_) return;
  }
  store_.AddStep(*attempt_, record);
  UpdateResult(step, outcome);
}

void HistoryRecorder::UpdateResult(SessionStep step, StepOutcome outcome) {
  const std::string name = StepName(step);
  std::erase(failedSteps_, name);
  if (outcome != StepOutcome::kSucceeded) failedSteps_.push_back(name);

  std::string result;
  std::string detail;
  if (!failedSteps_.empty()) {
    // A refused activation that the run follows on to the reset is still a failed upgrade.
    result = kFailed;
    detail = failedSteps_.front();
  } else if (step == SessionStep::kResetReply) {
    result = kSucceeded;
  } else if (step == SessionStep::kUpgradeResult) {
    // The firmware is in; the reset that follows completes the record.
    result = kSucceeded;
    detail = kResetPending;
  } else if (result_ == kFailed) {
    result = kUnfinished;  // the operator tries a failed step again
  } else {
    return;
  }
  store_.SetResult(*attempt_, result, detail);
  result_ = result;
}

}  // namespace ulvek::history
