#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "firmware/firmware_check.h"
#include "firmware/shared_firmware.h"
#include "firmware/version_preparation.h"
#include "platform/utf8_path.h"
#include "session/dispenser_texts.h"
#include "session/session_operations.h"

namespace ulvek {
namespace {

// Uploads one firmware file once it is known to be whole (see FirmwareFileProblem), and checks
// that the dispenser kept all of it: a server may confirm a transfer and still store less (a
// controller whose flash is full). Where the server does not tell sizes (no SIZE command), the
// transfer's own confirmation is all there is to go by.
FtpResult PutFirmwareFile(SessionContext& session, const std::filesystem::path& localPath,
                          const std::string& remoteName, const UnpackedFirmware& unpacked) {
  if (const std::optional<std::string> problem =
          FirmwareFileProblem(localPath, remoteName, unpacked)) {
    return {FtpError::kLocalFile, *problem};
  }
  std::error_code error;
  FtpResult result = PutDispenserFile(session, localPath, remoteName, true);
  if (!result || !session.m_pFtpConnection) {
    return result;
  }
  const std::uintmax_t localSize = std::filesystem::file_size(localPath, error);
  FtpFileFacts stored;
  const FtpResult asked = session.m_pFtpConnection->Stat(remoteName, stored);
  session.NoteLink(asked);
  if (!asked) {
    return {asked.error, "cannot check the stored size: " + asked.detail};
  }
  if (!error && stored.size && *stored.size != localSize) {
    return {FtpError::kTransfer, "the dispenser stored " + std::to_string(*stored.size) + " of " +
                                     std::to_string(localSize) + " bytes"};
  }
  return result;
}

void Finish(SessionContext& session, StepOutcome outcome, const std::string& detail) {
  session.FinishStep(SessionStep::kSendVersion, outcome, detail);
}

std::uint64_t FileSizeOrZero(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// How preparing a version's firmware files ended.
enum class Preparation {
  kReady,         // the unpacker ended by itself: "<scratch>/<version>/" holds what it made
  kUnpackFailed,  // the unpacking script could not be started, or had to be stopped
  kStopped,       // a local file error, already shown and reported, or the session was cancelled
};

struct Prepared {
  Preparation state = Preparation::kStopped;
  std::string detail;         // why the unpacker failed
  UnpackedFirmware firmware;  // kReady: what the archive says of the files, how the unpacker ended
};

// Reads the package, unscrambles it into `scratch` and has `unpacker` extract it there; shows and
// reports what stops it.
Prepared PrepareFirmware(SessionContext& session, const std::string& version, Unpacker& unpacker,
                         const std::filesystem::path& scratch) {
  VersionPreparation how;
  how.downloadFolder = session.options.downloadFolder;
  how.packageFactor = session.options.deploy.packageFactor;
  how.scriptFolder = session.options.localFolder;
  how.unpackerFolder = session.options.unpackerFolder;
  how.unpackTimeout = session.options.unpackTimeout;
  PreparedVersion prepared = PrepareVersion(
      how, version, unpacker, scratch, session.cancel,
      [&](const std::filesystem::path& package, std::uint64_t size) {
        session.Tell([&](SessionEvents& event) { event.PackageRead(package, size); });
      });
  switch (prepared.end) {
    case PreparationEnd::kReady:
      return {Preparation::kReady, {}, std::move(prepared.firmware)};
    case PreparationEnd::kPackageCannotOpen:
      session.Show(texts::kPackageOpenFailed);
      Finish(session, StepOutcome::kFailed, "package cannot be opened");
      return {};
    case PreparationEnd::kPackageTooLarge:
      session.Show(texts::kPackageTooLarge);
      Finish(session, StepOutcome::kFailed, "package too large");
      return {};
    case PreparationEnd::kArchiveCannotCreate:
      session.Show(texts::kPlainArchiveOpenFailed);
      Finish(session, StepOutcome::kFailed, "plain archive cannot be created");
      return {};
    case PreparationEnd::kArchiveCannotWrite:
      session.Show(session.Say(texts::kLocalFileWriteFailed) + prepared.archiveName);
      Finish(session, StepOutcome::kFailed, "plain archive cannot be written");
      return {};
    case PreparationEnd::kScriptCannotCreate:
      session.Show(texts::kScriptOpenFailed);
      Finish(session, StepOutcome::kFailed, "unpacking script cannot be created");
      return {};
    case PreparationEnd::kScriptCannotWrite:
      session.Show(session.Say(texts::kLocalFileWriteFailed) + prepared.scriptName);
      Finish(session, StepOutcome::kFailed, "unpacking script cannot be written");
      return {};
    case PreparationEnd::kScriptCannotDelete:
      session.Show(session.Say(texts::kLocalFileDeleteFailed) + prepared.scriptName);
      Finish(session, StepOutcome::kFailed, "unpacking script cannot be deleted");
      return {};
    case PreparationEnd::kUnpackNotStarted:
      return {Preparation::kUnpackFailed, "the unpacking script could not be started", {}};
    case PreparationEnd::kUnpackStopped:
      return {
          Preparation::kUnpackFailed, "the unpacker did not finish in time and was stopped", {}};
    case PreparationEnd::kCancelled:
      break;
  }
  return {};
}

}  // namespace

void SendVersionToDispenser(SessionContext& session,
                            const std::optional<std::string>& selectedVersion) {
  Unpacker& unpacker = *session.unpacker;
  const std::filesystem::path scratch = unpacker.PrepareScratchFolder();

  if (!selectedVersion || selectedVersion->empty()) {
    session.Show(texts::kSelectVersion);
    Finish(session, StepOutcome::kFailed, "no version selected");
    return;
  }
  if (!session.m_pFtpConnection) {
    session.Show(texts::kConnectBeforeSending);
    Finish(session, StepOutcome::kFailed, "not connected");
    return;
  }

  const std::string& version = *selectedVersion;
  session.Tell([&](SessionEvents& event) { event.SendingVersion(version); });
  std::filesystem::path firmwareFolder = scratch / platform::Utf8Path(version);
  Prepared prepared;
  SharedFirmware::Use use;
  if (session.options.sharedFirmware != nullptr) {
    use = session.options.sharedFirmware->Get(
        version, session.cancel,
        [&](Unpacker& sharedUnpacker, const std::filesystem::path& at, UnpackedFirmware& made) {
          prepared = PrepareFirmware(session, version, sharedUnpacker, at);
          made = prepared.firmware;
          return prepared.state == Preparation::kReady;
        });
  }
  switch (use.kind) {
    case SharedFirmware::Use::Kind::kReady: {
      // Unpacked by another session of the run: the package is the one it read.
      const std::filesystem::path package =
          session.options.downloadFolder / platform::Utf8Path(version);
      session.Tell(
          [&](SessionEvents& event) { event.PackageRead(package, FileSizeOrZero(package)); });
      prepared = {Preparation::kReady, {}, use.firmware};
      firmwareFolder = use.folder;
      break;
    }
    case SharedFirmware::Use::Kind::kPreparedHere:
      firmwareFolder = use.folder;
      break;
    case SharedFirmware::Use::Kind::kCancelled:
      return;
    case SharedFirmware::Use::Kind::kOnYourOwn:
      prepared = PrepareFirmware(session, version, unpacker, scratch);
      break;
  }
  if (prepared.state == Preparation::kStopped) {
    return;
  }
  const bool unpacked = prepared.state == Preparation::kReady;

  bool sent = false;
  std::string detail;
  if (!unpacked) {
    detail = prepared.detail;
  } else {
    const std::string gzName = version + ".gz";
    const std::string aiName = version + ".ai";
    const FtpResult gz = PutFirmwareFile(session, firmwareFolder / platform::Utf8Path(gzName),
                                         gzName, prepared.firmware);
    session.Tell([&](SessionEvents& event) {
      event.FirmwareUploaded(firmwareFolder / platform::Utf8Path(gzName), gzName,
                             static_cast<bool>(gz));
    });
    // The second file goes too when the first failed; success needs both.
    const FtpResult ai = PutFirmwareFile(session, firmwareFolder / platform::Utf8Path(aiName),
                                         aiName, prepared.firmware);
    session.Tell([&](SessionEvents& event) {
      event.FirmwareUploaded(firmwareFolder / platform::Utf8Path(aiName), aiName,
                             static_cast<bool>(ai));
    });
    sent = gz && ai;
    // What reached the dispenser of a failed send may be partial; a good send replaces it.
    session.partialVersionOn = sent ? std::string() : session.dispenser;
    if (!gz) {
      detail = gzName + ": " + gz.detail;
    } else if (!ai) {
      detail = aiName + ": " + ai.detail;
    }
  }
  unpacker.RemoveScratchFolder();
  if (session.Cancelled()) {
    return;
  }

  session.LogAndShow(session.Say(sent ? texts::kSendVersionSucceeded : texts::kSendVersionFailed));
  Finish(session, sent ? StepOutcome::kSucceeded : StepOutcome::kFailed, detail);
}

}  // namespace ulvek
