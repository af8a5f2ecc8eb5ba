#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "formats/reply_file.h"
#include "ftp/ftp_connection.h"
#include "session/session_context.h"

// The operations of a dispenser session. Each runs on the session's worker thread and reports
// through the session's front end; none throws for a failure it can report.
namespace ulvek {

// One login attempt at the request's endpoint with the account of the dispenser type.
void ConnectDispenser(SessionContext& session, const ConnectRequest& request);

// Stores a local file under `remoteName` in the connection's current folder. Not connected: shows
// its message and fails with kNotConnected. Logs nothing; callers report the outcome. With
// `reportProgress` the front end hears how far the upload is.
FtpResult PutDispenserFile(SessionContext& session, const std::filesystem::path& localPath,
                           std::string_view remoteName, bool reportProgress = false);

// Fetches `remoteName` from the current folder into the local folder under the same name, and logs
// the outcome. True when fetched.
bool GetDispenserFile(SessionContext& session, std::string_view remoteName);
// The same with the fetch's own result, and at most `maxBytes` fetched (see
// FtpConnection::GetFile).
FtpResult FetchDispenserFile(SessionContext& session, std::string_view remoteName,
                             std::optional<std::uint64_t> maxBytes);

// Unscramble the selected package, unpack it, upload its two firmware files, report.
void SendVersionToDispenser(SessionContext& session,
                            const std::optional<std::string>& selectedVersion);

// Drop `SwUpdate`, at once or at the activation's time.
void SendActivateCommand(SessionContext& session, const Activation& when);

// The operator's reset, or the monitor's automatic one: drop `Reset` or `ActivateSwUpdate` as the
// dispenser type takes it.
void SendResetCommand(SessionContext& session, ResetMode mode,
                      const std::optional<DispenserType>& type);

// One pass of the reply monitor from the connection's current folder.
void PollDispenserReplies(SessionContext& session);

// Notes what the current folder shows of the reply files `names`, just before a command that they
// will answer is uploaded there (see ReplyFreshness). Fails, noting nothing, when the folder cannot
// be listed or the facts of a listed reply cannot be read; the detail says which.
FtpResult NoteReplyFiles(SessionContext& session, std::initializer_list<std::string_view> names);

// What ReadDispenserReply learnt of one reply file.
struct ReplyReading {
  // The download succeeded; or the file was left on the dispenser as larger than any reply,
  // which then counts as a reply that cannot be read.
  bool fetched = false;
  bool readable = false;  // the local copy could be opened and parsed
  DispenserReply reply;
  std::string detail;  // why it was not fetched or cannot be read, where that is known
  FactTime readAt{};   // when the download ended (or the size refused it); unset when not fetched
};

// Fetches and reads one reply file, the answer `step` awaits; tells the listeners what a readable
// one says (ReplyRead) as soon as it is read; then calls `report` with what was learnt (also when
// the file was not fetched), and only after that deletes the local copy: the outcome is logged and
// shown while the copy still exists. A reply larger than kReplyDownloadLimit, by what `facts` (the
// listing's or SIZE's word) say or by what arrives, is not read.
ReplyReading ReadDispenserReply(SessionContext& session, SessionStep step,
                                std::string_view remoteName, const FtpFileFacts& facts,
                                const std::function<void(const ReplyReading&)>& report);

}  // namespace ulvek
