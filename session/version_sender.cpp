#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "firmware/firmware_check.h"
#include "firmware/shared_firmware.h"
#include "firmware/version_package.h"
#include "platform/utf8_path.h"
#include "session/dispenser_texts.h"
#include "session/session_operations.h"

namespace ulvek {
namespace {

// A version is named by a file of the package folder; anything that could point elsewhere is
// treated as a package that cannot be opened.
bool IsBareFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

enum class PackageRead { kRead, kCannotOpen, kTooLarge };

PackageRead ReadPackage(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return PackageRead::kCannotOpen;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return PackageRead::kCannotOpen;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0) {
    return PackageRead::kCannotOpen;
  }
  if (static_cast<std::uint64_t>(length) >= kPackageSizeLimit) {
    return PackageRead::kTooLarge;
  }
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(length));
  in.read(reinterpret_cast<char*>(bytes.data()), length);
  if (in.gcount() != length) {
    return PackageRead::kCannotOpen;
  }
  return PackageRead::kRead;
}

enum class FileWrite { kWritten, kCannotCreate, kCannotWrite };

FileWrite WriteWholeFile(const std::filesystem::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return FileWrite::kCannotCreate;
  }
  out.write(data, static_cast<std::streamsize>(size));
  out.close();
  return out ? FileWrite::kWritten : FileWrite::kCannotWrite;
}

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

// Reads the package, unscrambles it into `scratch` and has `unpacker` extract it there.
Prepared PrepareFirmware(SessionContext& session, const std::string& version, Unpacker& unpacker,
                         const std::filesystem::path& scratch) {
  std::vector<std::uint8_t> package;
  const PackageRead read =
      IsBareFileName(version)
          ? ReadPackage(session.options.downloadFolder / platform::Utf8Path(version), package)
          : PackageRead::kCannotOpen;
  if (read == PackageRead::kCannotOpen) {
    session.Show(texts::kPackageOpenFailed);
    Finish(session, StepOutcome::kFailed, "package cannot be opened");
    return {};
  }
  if (read == PackageRead::kTooLarge) {
    session.Show(texts::kPackageTooLarge);
    Finish(session, StepOutcome::kFailed, "package too large");
    return {};
  }

  const std::filesystem::path packagePath =
      session.options.downloadFolder / platform::Utf8Path(version);
  session.Tell([&](SessionEvents& event) { event.PackageRead(packagePath, package.size()); });
  ScramblePackage(package, PackageKey(package.size(), session.options.deploy.packageFactor));
  // What the archive says of the firmware files, to know them whole once they are unpacked.
  UnpackedFirmware firmware = ExpectFromArchive(
      std::string_view(reinterpret_cast<const char*>(package.data()), package.size()),
      {version + ".gz", version + ".ai"});
  const std::string archiveName = version + ".zip";
  const FileWrite archiveWrite =
      scratch.empty()
          ? FileWrite::kCannotCreate
          : WriteWholeFile(scratch / platform::Utf8Path(archiveName),
                           reinterpret_cast<const char*>(package.data()), package.size());
  package.clear();
  package.shrink_to_fit();
  if (archiveWrite == FileWrite::kCannotCreate) {
    session.Show(texts::kPlainArchiveOpenFailed);
    Finish(session, StepOutcome::kFailed, "plain archive cannot be created");
    return {};
  }
  if (archiveWrite == FileWrite::kCannotWrite) {
    session.Show(session.Say(texts::kLocalFileWriteFailed) + archiveName);
    Finish(session, StepOutcome::kFailed, "plain archive cannot be written");
    return {};
  }

  const std::string scriptName = unpacker.ScriptName();
  const std::filesystem::path scriptPath = session.LocalFile(scriptName);
  const std::string scriptText = unpacker.ScriptText();
  const FileWrite scriptWrite = WriteWholeFile(scriptPath, scriptText.data(), scriptText.size());
  if (scriptWrite == FileWrite::kCannotCreate) {
    session.Show(texts::kScriptOpenFailed);
    Finish(session, StepOutcome::kFailed, "unpacking script cannot be created");
    return {};
  }
  if (scriptWrite == FileWrite::kCannotWrite) {
    session.Show(session.Say(texts::kLocalFileWriteFailed) + scriptName);
    Finish(session, StepOutcome::kFailed, "unpacking script cannot be written");
    return {};
  }

  // The firmware files are uploaded only once the unpacker has finished with them, and only
  // files the archive vouches for as whole (or, where it cannot, those of an unpacker that
  // succeeded). A script that had to be stopped may have left them half written, so nothing of it
  // is sent.
  const Unpacker::ScriptEnd scriptEnd =
      unpacker.RunScript(scriptPath, session.options.unpackerFolder, session.options.unpackTimeout);
  const bool unpacked =
      scriptEnd == Unpacker::ScriptEnd::kSucceeded || scriptEnd == Unpacker::ScriptEnd::kFailed;
  firmware.unpackerSucceeded = scriptEnd == Unpacker::ScriptEnd::kSucceeded;

  std::error_code deleteError;
  std::filesystem::remove(scriptPath, deleteError);
  if (deleteError) {
    session.Show(session.Say(texts::kLocalFileDeleteFailed) + scriptName);
    Finish(session, StepOutcome::kFailed, "unpacking script cannot be deleted");
    return {};
  }
  if (session.Cancelled()) {
    unpacker.RemoveScratchFolder();
    return {};
  }
  if (unpacked) {
    return {Preparation::kReady, {}, std::move(firmware)};
  }
  return {Preparation::kUnpackFailed,
          scriptEnd == Unpacker::ScriptEnd::kNotStarted
              ? "the unpacking script could not be started"
              : "the unpacker did not finish in time and was stopped",
          {}};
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
      session.Tell([&](SessionEvents& event) { event.PackageRead(package, FileSizeOrZero(package)); });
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
