#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvek {

// Where and as whom to log in.
struct FtpEndpoint {
  std::string host;    // dotted IPv4 text as the operator typed it
  unsigned port = 21;  // 0 means the FTP default port
  std::string user;
  std::string password;  // never logged
};

// What a folder listing is read of at most: a dispenser's folders hold a few files, and a server
// that lists without end must not take the tool's memory. The rest of a longer listing is left out.
inline constexpr std::size_t kListingEntryLimit = 10000;
inline constexpr std::uint64_t kListingByteLimit = 4 * 1024 * 1024;

// Every network wait is bounded, so a dead or silent dispenser ends in a failure, never a hang.
struct FtpTimeouts {
  std::chrono::milliseconds connect{5000};    // TCP connect of the control connection
  std::chrono::milliseconds response{10000};  // each server reply on the control connection
  std::chrono::milliseconds accept{5000};     // the server opening the active-mode data connection
  std::chrono::milliseconds stall{10000};     // a transfer that moves no byte for this long
};

// What the server tells of a file: its size and its modification time, each only where the server
// gives it. Times are the server's own texts, compared only with other texts of the same server,
// never with the local clock.
struct FtpFileFacts {
  std::optional<std::uint64_t> size;
  // To the second or finer ("20261215093001"): MLSD or MDTM; empty when unknown.
  std::string modified;
  // What a LIST line shows: its date and time as written ("Dec 15 09:30", to the minute, or
  // "Dec 15  2025" for older files), and the whole line. Empty for MLSD entries.
  std::string listed;
  std::string listLine;

  bool operator==(const FtpFileFacts&) const = default;
};

// One entry of a folder listing, in the server's order.
struct FtpEntry {
  std::string name;
  bool isFolder = false;
  bool isHidden = false;  // the name starts with "."
  FtpFileFacts facts;     // MLSD's facts, or the size, date and line a LIST line shows
};

enum class FtpError {
  kNone,
  kNotConnected,   // no open connection
  kBadName,        // a remote name with CR, LF or "/" (refused before anything is sent)
  kUnreachable,    // could not reach the server (refused, no route, connect timeout)
  kLoginRejected,  // the server refused the account
  kTimeout,        // a reply, the data connection or a transfer timed out
  kRemote,         // the server refused the command (missing file, no permission, bad folder)
  kTransfer,       // the transfer broke off, or the connection was lost
  kLocalFile,      // the local file could not be read or written
  kTooLarge,       // a download is larger than the caller's limit (said before or during it)
  kCancelled,      // the cancel flag was raised
};

struct FtpResult {
  FtpError error = FtpError::kNone;
  std::string detail;  // for diagnostics; holds no secret
  explicit operator bool() const { return error == FtpError::kNone; }
};

// Progress of a transfer: bytes done of the total (total 0 when unknown).
using FtpProgress = std::function<void(uint64_t done, uint64_t total)>;

// An FTP client connection in active mode (PORT/EPRT), binary transfers, with a current remote
// folder. Not thread-safe: one connection belongs to one thread at a time.
class FtpConnection {
 public:
  explicit FtpConnection(FtpTimeouts timeouts = {});
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // When set, every wait checks the flag and gives up with kCancelled soon after it rises.
  void SetCancelFlag(const std::atomic<bool>* cancel);

  // Opens the control connection and logs in: exactly one attempt. On success the current folder
  // is the account's initial folder as the server reports it. A host that is neither a dotted IPv4
  // address nor a plain host name is refused with kUnreachable before anything is sent.
  FtpResult Connect(const FtpEndpoint& endpoint);
  // Ends the connection (QUIT where the server still listens). Safe to call twice.
  void Close();
  bool IsOpen() const;

  // Stores a local file under `remoteName` in the current folder, replacing an existing one.
  FtpResult PutFile(const std::filesystem::path& localPath, std::string_view remoteName,
                    const FtpProgress& progress = {});
  // Fetches `remoteName` from the current folder into `localPath`, replacing an existing file.
  // The local file is replaced only when the whole file has arrived. With `maxBytes`, a file the
  // server says is larger is not fetched, and a transfer that passes it is stopped (kTooLarge).
  FtpResult GetFile(std::string_view remoteName, const std::filesystem::path& localPath,
                    const FtpProgress& progress = {},
                    std::optional<std::uint64_t> maxBytes = std::nullopt);

  // The current folder's absolute path, as the server reports it ("/" at the root).
  std::string CurrentFolder() const;
  // Makes an absolute folder path the current folder; on failure the current folder stays.
  // "." and ".." segments and doubled slashes are resolved before the folder is entered; a path
  // that is not absolute or holds CR, LF or NUL is refused with kBadName.
  FtpResult ChangeFolder(std::string_view absolutePath);
  // A fresh listing of the current folder, without "." and "..", in the server's order.
  // Uses MLSD where the server offers it, LIST otherwise; lines it cannot read are skipped.
  // At most kListingEntryLimit entries and kListingByteLimit bytes are read; `cut` (when given)
  // tells whether the listing went on beyond them.
  FtpResult List(std::vector<FtpEntry>& entries, bool* cut = nullptr);
  // True once a listing has shown that the server lists with MLSD, whose entries carry facts.
  bool ListsWithFacts() const;
  // Size (SIZE) and modification time (MDTM) of a file in the current folder, each left unknown
  // where the server does not offer the command (it answers 500, 502 or 504). Any other refusal of
  // either request fails with kRemote (a file that does not exist, a transient 4xx error): a fact
  // that could not be read is not the same as one the server never gives.
  FtpResult Stat(std::string_view remoteName, FtpFileFacts& facts);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ulvek
