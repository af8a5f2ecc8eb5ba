#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulvek::history {

// A moment as the history keeps it: local time with its offset from UTC, and UTC.
struct Moment {
  std::string local;  // "2026-12-15 09:10:00 +01:00"
  std::string utc;    // "2026-12-15T08:10:00Z"
};
Moment Now();
// The same for a moment of the session's (a fact's time).
Moment MomentAt(std::chrono::system_clock::time_point at);

// Results of an attempt, as stored and printed.
inline constexpr const char* kUnfinished = "unfinished";
inline constexpr const char* kSucceeded = "succeeded";
inline constexpr const char* kFailed = "failed";

// Details of a result the programs set themselves (a step's failure names the step instead).
inline constexpr const char* kResetPending = "reset_pending";
inline constexpr const char* kTimedOut = "timed_out";
inline constexpr const char* kInterrupted = "interrupted";
inline constexpr const char* kNoTransferFolder = "transfer_folder_not_found";

// Who started an attempt on which dispenser, and with what.
struct AttemptStart {
  Moment started;
  // The account signed in to the computer that ran the tool. Never the operator account of the
  // login (half of the tool's login, kept out of every record); empty in attempts of earlier
  // versions, which stored that name.
  std::string computerUser;
  std::string address;  // dotted IPv4
  int port = 21;
  int type = 0;
  std::string frontEnd;  // "dialog" or "command-line"
  std::string programVersion;
  std::string station;        // the station file's name; empty when none
  std::string dispenserName;  // the station file's name for the dispenser
};

struct FirmwareRecord {
  std::string name;
  std::optional<std::uint64_t> size;
  std::string sha256;
  bool stored = false;  // uploaded to the dispenser
  std::string timeUtc;
};

struct StepRecord {
  std::string step;     // "connect", "send_version", ...
  std::string outcome;  // "succeeded", "refused", ...
  std::string detail;
  Moment time;
  std::string command;          // command files: the command's name
  std::string activateAt;       // a delayed activation's time
  std::string acknowledge;      // replies: what the dispenser answered
  std::string comment;          // the reply's bytes as they came
  std::string commentEncoding;  // what the reply declared it is written in: "", "UTF-8", "GBK"
};

// One attempt as read back.
struct AttemptRecord {
  std::int64_t id = 0;
  AttemptStart start;
  std::string finishedUtc;
  std::string package;
  std::optional<std::uint64_t> packageSize;
  std::string packageSha256;
  std::string result = kUnfinished;
  std::string resultDetail;
  std::vector<FirmwareRecord> firmware;
  std::vector<StepRecord> steps;

  // "address:port", as the command line names a dispenser.
  std::string Dispenser() const { return start.address + ":" + std::to_string(start.port); }
};

}  // namespace ulvek::history
