/*
 * Turns one scrambled package into unpacked firmware files: it reads the package into memory,
 * unscrambles it, writes the plain archive and the script, runs the script and deletes it. The
 * first step that fails decides the PreparationEnd, and later steps are not tried. The scratch
 * folder must be prepared on the unpacker beforehand, because the platform's script text is built
 * from the unpacker's own record of it, not from the `scratch` argument.
 */
#include "firmware/version_preparation.h"

#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "firmware/version_package.h"
#include "platform/utf8_path.h"

namespace ulvek {
namespace {

// A version is named by a file of the package folder; anything that could point elsewhere is
// treated as a package that cannot be opened.
bool IsBareFileName(std::string_view name) {
  // Joining paths with operator/ drops the left side when the right side is absolute, and ".."
  // would climb out of the download folder.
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
  // tellg gives -1 on failure. This is tested before the cast below, which would turn -1 into a
  // huge number and report the package as too large.
  if (length < 0) {
    return PackageRead::kCannotOpen;
  }
  // Tested before the buffer is sized, so the limit also bounds the memory used: 20971519 bytes
  // pass, 20971520 do not.
  if (static_cast<std::uint64_t>(length) >= kPackageSizeLimit) {
    return PackageRead::kTooLarge;
  }
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(length));
  in.read(reinterpret_cast<char*>(bytes.data()), length);
  // A short read, as when the file shrank after it was measured, counts as unreadable. An empty
  // file passes with zero bytes.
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
  // Closing flushes what is still buffered, so a full disk may show only here; the stream is
  // therefore tested after close. A failed write can leave a partial file behind.
  out.close();
  return out ? FileWrite::kWritten : FileWrite::kCannotWrite;
}

}  // namespace

PreparedVersion PrepareVersion(const VersionPreparation& how, const std::string& version,
                               Unpacker& unpacker, const std::filesystem::path& scratch,
                               const std::atomic<bool>& cancel,
                               const std::function<void(const std::filesystem::path& package,
                                                        std::uint64_t size)>& packageRead) {
  PreparedVersion prepared;
  prepared.archiveName = version + ".zip";
  prepared.scriptName = unpacker.ScriptName();
  // Moves the result out, so it may be called once only, as the last act before returning. The
  // names set above go along with failures too.
  const auto end = [&prepared](PreparationEnd how) {
    prepared.end = how;
    return std::move(prepared);
  };

  const std::filesystem::path packagePath = how.downloadFolder / platform::Utf8Path(version);
  std::vector<std::uint8_t> package;
  const PackageRead read =
      IsBareFileName(version) ? ReadPackage(packagePath, package) : PackageRead::kCannotOpen;
  if (read == PackageRead::kCannotOpen) return end(PreparationEnd::kPackageCannotOpen);
  if (read == PackageRead::kTooLarge) return end(PreparationEnd::kPackageTooLarge);
  if (packageRead) packageRead(packagePath, package.size());

  // XOR keeps the length, so the scrambled size gives the right key. For example, 1000 bytes and a
  // factor of 3 make 3000, whose low byte is 184.
  ScramblePackage(package, PackageKey(package.size(), how.packageFactor));
  // What the archive says of the firmware files, to know them whole once they are unpacked.
  prepared.firmware = ExpectFromArchive(
      std::string_view(reinterpret_cast<const char*>(package.data()), package.size()),
      {version + ".gz", version + ".ai"});
  // An empty scratch path would otherwise make the archive name relative and put the file in the
  // current directory.
  const FileWrite archiveWrite =
      scratch.empty()
          ? FileWrite::kCannotCreate
          : WriteWholeFile(scratch / platform::Utf8Path(prepared.archiveName),
                           reinterpret_cast<const char*>(package.data()), package.size());
  package.clear();
  package.shrink_to_fit();
  if (archiveWrite == FileWrite::kCannotCreate) return end(PreparationEnd::kArchiveCannotCreate);
  if (archiveWrite == FileWrite::kCannotWrite) return end(PreparationEnd::kArchiveCannotWrite);

  const std::filesystem::path scriptPath =
      how.scriptFolder / std::filesystem::path(prepared.scriptName);
  const std::string scriptText = unpacker.ScriptText();
  const FileWrite scriptWrite = WriteWholeFile(scriptPath, scriptText.data(), scriptText.size());
  if (scriptWrite == FileWrite::kCannotCreate) return end(PreparationEnd::kScriptCannotCreate);
  if (scriptWrite == FileWrite::kCannotWrite) return end(PreparationEnd::kScriptCannotWrite);

  // The firmware files are uploaded only once the unpacker has finished with them, and only
  // files the archive vouches for as whole (or, where it cannot, those of an unpacker that
  // succeeded). A script that had to be stopped may have left them half written, so nothing of it
  // is sent.
  const Unpacker::ScriptEnd scriptEnd =
      unpacker.RunScript(scriptPath, how.unpackerFolder, how.unpackTimeout);
  // kFailed still counts as unpacked, since the script ended by itself; unpackerSucceeded keeps
  // the difference for the later check of the files.
  const bool unpacked =
      scriptEnd == Unpacker::ScriptEnd::kSucceeded || scriptEnd == Unpacker::ScriptEnd::kFailed;
  prepared.firmware.unpackerSucceeded = scriptEnd == Unpacker::ScriptEnd::kSucceeded;

  std::error_code deleteError;
  std::filesystem::remove(scriptPath, deleteError);
  // A script that is already gone is no error to remove(). A failed deletion is reported ahead of
  // a cancellation, and the scratch folder then stays.
  if (deleteError) return end(PreparationEnd::kScriptCannotDelete);
  // The flag is looked at only here, so a cancellation discards even a complete unpacking.
  // Stopping the script early depends on the flag given to the unpacker by SetCancelFlag.
  if (cancel.load()) {
    unpacker.RemoveScratchFolder();
    return end(PreparationEnd::kCancelled);
  }
  if (unpacked) return end(PreparationEnd::kReady);
  return end(scriptEnd == Unpacker::ScriptEnd::kNotStarted ? PreparationEnd::kUnpackNotStarted
                                                           : PreparationEnd::kUnpackStopped);
}

}  // namespace ulvek
