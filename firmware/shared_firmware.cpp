#include "firmware/shared_firmware.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "platform/utf8_path.h"

namespace ulvek {
namespace {

// How often a waiting session looks at its cancel flag.
constexpr std::chrono::milliseconds kWakeInterval{100};

}  // namespace

SharedFirmware::SharedFirmware(UnpackerFactory makeUnpacker)
    : makeUnpacker_(std::move(makeUnpacker)) {}

SharedFirmware::~SharedFirmware() { Clear(); }

void SharedFirmware::Clear() {
  std::lock_guard lock(mutex_);
  for (auto& [name, version] : versions_) {
    if (version.unpacker) version.unpacker->RemoveScratchFolder();
  }
  versions_.clear();
}

SharedFirmware::Use SharedFirmware::Get(const std::string& version, const std::atomic<bool>& cancel,
                                        const Prepare& prepare) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = versions_.find(version);
    if (found == versions_.end()) break;
    if (found->second.state == State::kReady) {
      return {Use::Kind::kReady, found->second.scratch / platform::Utf8Path(version),
              found->second.firmware};
    }
    if (found->second.state == State::kFailed) return {Use::Kind::kOnYourOwn, {}, {}};
    if (cancel.load()) return {Use::Kind::kCancelled, {}, {}};
    changed_.wait_for(lock, kWakeInterval);
  }
  // This caller prepares.
  versions_[version];
  lock.unlock();
  return PrepareClaimed(version, cancel, prepare);
}

bool SharedFirmware::Claim(const std::string& version) {
  std::lock_guard lock(mutex_);
  return versions_.try_emplace(version).second;
}

SharedFirmware::Use SharedFirmware::PrepareClaimed(const std::string& version,
                                                   const std::atomic<bool>& cancel,
                                                   const Prepare& prepare) {
  // The entry is only ever touched again under the lock, by the one who claimed it.
  std::unique_lock lock(mutex_);
  Version& entry = versions_[version];
  entry.unpacker = makeUnpacker_ ? makeUnpacker_() : MakePlatformUnpacker();
  Unpacker& unpacker = *entry.unpacker;
  lock.unlock();

  const std::filesystem::path scratch = unpacker.PrepareScratchFolder();
  unpacker.SetCancelFlag(&cancel);
  UnpackedFirmware made;
  const bool ready = !scratch.empty() && prepare(unpacker, scratch, made);
  unpacker.SetCancelFlag(nullptr);
  if (ready) {
    // Read once here rather than by every session before its upload: the files stay in this
    // object's private scratch folder, which nothing else writes to.
    for (const auto& [name, expected] : made.archived) {
      const std::filesystem::path file =
          scratch / platform::Utf8Path(version) / platform::Utf8Path(name);
      if (!FirmwareFileProblem(file, name, made)) made.checkedWhole.insert(name);
    }
  }

  lock.lock();
  entry.scratch = scratch;
  entry.firmware = made;
  entry.state = ready ? State::kReady : State::kFailed;
  lock.unlock();
  changed_.notify_all();
  return {Use::Kind::kPreparedHere, scratch / platform::Utf8Path(version), std::move(made)};
}

}  // namespace ulvek
