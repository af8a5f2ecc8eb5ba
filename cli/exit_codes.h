#pragma once

namespace ulvek::cli {

// Exit status of ulvek-upgrade. Scripts rely on these numbers; --help lists them.
enum class ExitCode : int {
  kSuccess = 0,        // every dispenser reported the last requested step as successful
  kFailure = 1,        // a local problem: deployment settings unreadable, private folder, ...
  kUsage = 2,          // bad command line
  kLoginRefused = 3,   // the operator account, or the dispenser refused the FTP account
  kConnectFailed = 4,  // no connection, or the dispenser's transfer folder was not found
  kSendFailed = 5,     // the version or a command file could not be uploaded
  kStepRefused = 6,    // a reply that did not say "ACK", could not be fetched or read
  kTimedOut = 7,       // the overall time limit ran out
  kInterrupted = 130,  // stopped by SIGINT
  kTerminated = 143,   // stopped by SIGTERM
};

constexpr int ToInt(ExitCode code) { return static_cast<int>(code); }

// The exit status of a run over several dispensers: success only when all succeeded, otherwise
// the status of the first dispenser (in command-line order) that did not.
template <typename Range>
ExitCode CombineExitCodes(const Range& codes) {
  for (ExitCode code : codes) {
    if (code != ExitCode::kSuccess) return code;
  }
  return ExitCode::kSuccess;
}

}  // namespace ulvek::cli
