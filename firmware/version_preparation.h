#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "firmware/firmware_check.h"
#include "firmware/unpacker.h"

namespace ulvek {

// Where a version's firmware files are made from, and with what.
struct VersionPreparation {
  std::filesystem::path downloadFolder;  // where the packages lie
  unsigned packageFactor = 0;            // of the deployment settings
  std::filesystem::path scriptFolder;    // where the unpacking script is written
  std::filesystem::path unpackerFolder;  // where the unpacker's own files lie; the script runs here
  std::chrono::milliseconds unpackTimeout{60000};
};

// How preparing a version's firmware files ended.
enum class PreparationEnd {
  kReady,                // the unpacker ended by itself: "<scratch>/<version>/" holds what it made
  kPackageCannotOpen,    // no such package, or not readable
  kPackageTooLarge,      // at or above kPackageSizeLimit
  kArchiveCannotCreate,  // the plain archive in the scratch folder
  kArchiveCannotWrite,
  kScriptCannotCreate,  // the unpacking script
  kScriptCannotWrite,
  kScriptCannotDelete,  // after it ran
  kUnpackNotStarted,    // the unpacking script could not be started
  kUnpackStopped,       // the unpacker did not finish in time and was stopped
  kCancelled,           // the cancel flag rose; the scratch folder is removed
};

struct PreparedVersion {
  PreparationEnd end = PreparationEnd::kCancelled;
  UnpackedFirmware firmware;  // kReady: what the archive says of the files, how the unpacker ended
  std::string archiveName;    // "<version>.zip"
  std::string scriptName;     // the unpacking script's file name
};

// Reads the package `version` names, unscrambles it into `scratch` and has `unpacker` extract it
// there, by a script written to `how.scriptFolder`. `packageRead` hears the package's path and
// size once it is read. Says nothing to anyone: the caller words what went wrong.
PreparedVersion PrepareVersion(const VersionPreparation& how, const std::string& version,
                               Unpacker& unpacker, const std::filesystem::path& scratch,
                               const std::atomic<bool>& cancel,
                               const std::function<void(const std::filesystem::path& package,
                                                        std::uint64_t size)>& packageRead = {});

}  // namespace ulvek
