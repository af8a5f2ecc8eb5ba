#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "firmware/firmware_check.h"
#include "firmware/unpacker.h"

namespace ulvek {

// The firmware files of a package, unscrambled and unpacked once for all the sessions of a run
// that send it, in a scratch folder of its own that lives as long as this object. Memory and
// unpacking time so stay those of one dispenser however many get the package.
class SharedFirmware {
 public:
  // How the files of one version came to a session.
  struct Use {
    enum class Kind {
      kReady,         // `folder` holds "<version>.gz" and "<version>.ai"
      kPreparedHere,  // this caller ran the preparation (and knows how it ended)
      kOnYourOwn,     // an earlier preparation failed: the caller prepares in its own scratch
      kCancelled,     // the caller's cancel flag rose while it waited
    };
    Kind kind = Kind::kOnYourOwn;
    std::filesystem::path folder;
    UnpackedFirmware firmware;  // kReady: what the preparation found out of the files
  };
  // Runs in the shared scratch folder; true when "<scratch>/<version>/" holds what the unpacker
  // made, which `made` then describes.
  using Prepare = std::function<bool(Unpacker& unpacker, const std::filesystem::path& scratch,
                                     UnpackedFirmware& made)>;

  using UnpackerFactory = std::function<std::unique_ptr<Unpacker>()>;

  explicit SharedFirmware(UnpackerFactory makeUnpacker = MakePlatformUnpacker);
  ~SharedFirmware();  // removes the scratch folders with everything in them
  // Removes them now, when no session uses them any more and no preparation runs.
  void Clear();
  SharedFirmware(const SharedFirmware&) = delete;
  SharedFirmware& operator=(const SharedFirmware&) = delete;

  // The first caller for a version runs `prepare` (with `cancel` watched by the unpacker), the
  // others wait for it and reuse its files.
  Use Get(const std::string& version, const std::atomic<bool>& cancel, const Prepare& prepare);

  // Takes the preparation of `version` ahead of every Get (a run that prepares as it starts):
  // true when nobody had it yet; the caller then owes it a PrepareClaimed, for which Get waits.
  bool Claim(const std::string& version);
  Use PrepareClaimed(const std::string& version, const std::atomic<bool>& cancel,
                     const Prepare& prepare);

 private:
  enum class State { kPreparing, kReady, kFailed };
  // Each version has a scratch folder of its own, so unpacking one never touches another's files.
  struct Version {
    State state = State::kPreparing;
    std::unique_ptr<Unpacker> unpacker;
    std::filesystem::path scratch;
    UnpackedFirmware firmware;
  };

  UnpackerFactory makeUnpacker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Version> versions_;
};

}  // namespace ulvek
