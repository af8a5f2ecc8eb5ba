#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/text_encoding.h"
#include "session/session_front_end.h"

namespace ulvek {

// Facts of an upgrade that a record keeper needs beyond the log lines: where the session
// connected, which files went out, which commands, what each reply said. The session calls these
// on its worker thread, in order, each right before the step's StepFinished. Passwords never
// reach an observer.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;

  // A connect attempt with these settings ("port" as typed, type 0..4).
  virtual void Connecting(const std::string& ip, const std::string& portText, int typeIndex) {
    (void)ip;
    (void)portText;
    (void)typeIndex;
  }
  // The send-version button for `versionName`, once a version is selected and the session is
  // connected. Then the package file found at `packagePath`, `size` bytes long.
  virtual void SendingVersion(const std::string& versionName) { (void)versionName; }
  virtual void PackageRead(const std::filesystem::path& packagePath, std::uint64_t size) {
    (void)packagePath;
    (void)size;
  }
  // A firmware file's upload ended; `localPath` still exists while this runs.
  virtual void FirmwareUploaded(const std::filesystem::path& localPath, std::string_view remoteName,
                                bool stored) {
    (void)localPath;
    (void)remoteName;
    (void)stored;
  }
  // A command file was uploaded (or not). `activateAt` is the activation time of a delayed
  // activation, empty for one at once.
  virtual void CommandSent(std::string_view commandName, const std::string& activateAt,
                           bool uploaded) {
    (void)commandName;
    (void)activateAt;
    (void)uploaded;
  }
  // What a reply file said (fetched and readable): the bytes as they stand, and the encoding the
  // reply declared for them.
  virtual void ReplyRead(const std::string& acknowledge, const std::string& comment,
                         ReplyEncoding encoding = ReplyEncoding::kUndeclared) {
    (void)acknowledge;
    (void)comment;
    (void)encoding;
  }
  // A step ended, with the same facts the front end gets.
  virtual void StepFinished(SessionStep step, StepOutcome outcome, const std::string& detail) {
    (void)step;
    (void)outcome;
    (void)detail;
  }
};

}  // namespace ulvek
