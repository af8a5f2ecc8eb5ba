/*
 * Prepares each firmware version once and shares the resulting folder between sessions. The first
 * Get for a version marks it as preparing and runs the callback, while others wait for the state
 * to change. All versions share one unpacker and one scratch folder, which the destructor deletes,
 * so returned paths must not outlive this object.
 */
#include "dispenser/shared_firmware.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "dispenser/folder_tree.h"

namespace ulvek {
namespace {

// How often a waiting session looks at its cancel flag.
constexpr std::chrono::milliseconds kWakeInterval{100};

}  // namespace

SharedFirmware::SharedFirmware(std::unique_ptr<Unpacker> unpacker)
    : unpacker_(unpacker ? std::move(unpacker) : MakePlatformUnpacker()) {}

SharedFirmware::~SharedFirmware() {
  if (scratch_.empty()) return;
  DeleteFolderTree(scratch_);
  std::error_code ignored;
  std::filesystem::remove(scratch_, ignored);
}

SharedFirmware::Use SharedFirmware::Get(const std::string& version, const std::atomic<bool>& cancel,
                                        const Prepare& prepare) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = versions_.find(version);
    if (found == versions_.end()) break;
    if (found->second == State::kReady) return {Use::Kind::kReady, scratch_ / version};
    if (found->second == State::kFailed) return {Use::Kind::kOnYourOwn, {}};
    if (cancel.load()) return {Use::Kind::kCancelled, {}};
    // Raising a cancel flag does not notify this condition, so the wait is timed to look at the
    // flag again.
    changed_.wait_for(lock, kWakeInterval);
  }
  versions_[version] = State::kPreparing;
  if (scratch_.empty()) scratch_ = unpacker_->PrepareScratchFolder();
  const std::filesystem::path scratch = scratch_;
  lock.unlock();

  bool ready = false;
  {
    // Preparations of different versions take turns here, as they share the unpacker and its
    // cancel flag; mutex_ stays free for callers whose version is ready.
    std::lock_guard busy(unpackerInUse_);
    unpacker_->SetCancelFlag(&cancel);
    ready = !scratch.empty() && prepare(*unpacker_, scratch);
    unpacker_->SetCancelFlag(nullptr);
  }

  lock.lock();
  versions_[version] = ready ? State::kReady : State::kFailed;
  lock.unlock();
  changed_.notify_all();
  return {Use::Kind::kPreparedHere, scratch / version};
}

}  // namespace ulvek
