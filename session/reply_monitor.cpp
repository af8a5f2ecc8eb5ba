#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/local_file.h"
#include "formats/reply_file.h"
#include "ftp/ftp_names.h"
#include "session/dispenser_texts.h"
#include "session/dispenser_type.h"
#include "session/session_operations.h"

namespace ulvek {
namespace {

struct KnownFolder {
  std::string_view path;
  bool isTransferFolder;
};

// The dispenser's folders on the way to the transfer folder, compared byte for byte.
constexpr std::array<KnownFolder, 6> kKnownFolders{{
    {"/home", false},
    {"/home/ULVEK", false},
    {"/home/ulvek", false},
    {"/home/ulvek/Transfer", true},
    {"/home/ULVEK/Transfer", true},
    {"/home/ulvek/transfer", true},
}};

const KnownFolder* FindKnownFolder(std::string_view path) {
  const auto found =
      std::find_if(kKnownFolders.begin(), kKnownFolders.end(),
                   [path](const KnownFolder& folder) { return folder.path == path; });
  return found == kKnownFolders.end() ? nullptr : &*found;
}

// The operator's reset mode at the moment of a test.
ResetMode ResetModeNow(SessionContext& session) { return session.chosenResetMode.load(); }

std::string UnreadableLine(SessionContext& session, std::string_view remoteName) {
  return session.Say(texts::kReplyUnreadable) + std::string(remoteName);
}

std::string RefusedLine(SessionContext& session, const Text& prefix, const std::string& comment,
                        const Text& suffix) {
  return session.Say(prefix) + comment + session.Say(suffix);
}

void FinishReplyStep(SessionContext& session, SessionStep step, const ReplyReading& reading) {
  StepOutcome outcome = StepOutcome::kSucceeded;
  std::string detail;
  if (!reading.fetched) {
    outcome = StepOutcome::kNotFetched;
    detail = reading.detail;
  } else if (!reading.readable) {
    outcome = StepOutcome::kUnreadable;
    detail = reading.detail;
  } else if (!reading.reply.acknowledged) {
    outcome = StepOutcome::kRefused;
    detail = reading.reply.shownComment;
  }
  session.FinishStep(step, outcome, detail,
                     reading.fetched ? reading.readAt : std::chrono::system_clock::now());
}

// Stage 1: the dispenser's answer to the activation command. Whatever it says, the upgrade result
// is awaited next.
void CheckActivationReply(SessionContext& session, const FtpFileFacts& facts) {
  session.Log(texts::kActivationReplyFound);
  const ReplyReading reading = ReadDispenserReply(
      session, SessionStep::kActivationReply, kDataReplyName, facts,
      [&session](const ReplyReading& r) {
        if (!r.fetched) {
          return;
        }
        if (!r.readable) {
          session.Log(UnreadableLine(session, kDataReplyName));
        } else if (r.reply.acknowledged) {
          session.Log(texts::kActivationAcknowledged);
        } else {
          session.Log(RefusedLine(session, texts::kActivationRefusedPrefix, r.reply.shownComment,
                                  texts::kActivationRefusedSuffix));
        }
      });
  session.Advance(StageEvent::kActivationReplyRead);
  FinishReplyStep(session, SessionStep::kActivationReply, reading);
}

// Logs the outcome of a reply check and moves the upgrade on, then shows the same text in a
// message where the stage machine says so: the wait is over once the reply is read, also while the
// box is open (a dialog clears its waiting status then, not when the box closes).
void ReportOutcome(SessionContext& session, const std::string& line, StageEvent event,
                   ResetMode resetMode = ResetMode::kManual) {
  session.Log(line);
  if (session.Advance(event, resetMode).showOutcome) session.Show(line);
}

// Stage 2: the upgrade result.
void CheckUpgradeResult(SessionContext& session, const FtpFileFacts& facts) {
  session.Log(texts::kUpgradeResultFound);
  const ReplyReading reading = ReadDispenserReply(
      session, SessionStep::kUpgradeResult, kEventReplyName, facts,
      [&session](const ReplyReading& r) {
        constexpr StageEvent kFailed = StageEvent::kUpgradeNotAcknowledged;
        if (!r.fetched) {
          ReportOutcome(session, session.Say(texts::kUpgradeResultNotFetched), kFailed);
        } else if (!r.readable) {
          ReportOutcome(session, UnreadableLine(session, kEventReplyName), kFailed);
        } else if (!r.reply.acknowledged) {
          ReportOutcome(session,
                        RefusedLine(session, texts::kUpgradeFailedPrefix, r.reply.shownComment,
                                    texts::kUpgradeFailedSuffix),
                        kFailed);
        } else {
          const ResetMode resetMode = ResetModeNow(session);
          ReportOutcome(
              session,
              session.Say(resetMode == ResetMode::kAutomatic ? texts::kUpgradeSucceededAutoReset
                                                             : texts::kUpgradeSucceededManualReset),
              StageEvent::kUpgradeAcknowledged, resetMode);
        }
      });
  FinishReplyStep(session, SessionStep::kUpgradeResult, reading);
}

// Stage 4: the dispenser's answer to the reset command; the upgrade ends here in every outcome.
void CheckResetReply(SessionContext& session, const FtpFileFacts& facts) {
  session.Log(texts::kResetReplyFound);
  const ReplyReading reading = ReadDispenserReply(
      session, SessionStep::kResetReply, kDataReplyName, facts, [&session](const ReplyReading& r) {
        constexpr StageEvent kRead = StageEvent::kResetReplyRead;
        if (!r.fetched) {
          ReportOutcome(session, session.Say(texts::kResetReplyNotFetched), kRead);
        } else if (!r.readable) {
          ReportOutcome(session, UnreadableLine(session, kDataReplyName), kRead);
        } else if (r.reply.acknowledged) {
          ReportOutcome(session, session.Say(texts::kResetAcknowledged), kRead);
        } else {
          ReportOutcome(session,
                        RefusedLine(session, texts::kResetFailedPrefix, r.reply.shownComment,
                                    texts::kResetFailedSuffix),
                        kRead);
        }
      });
  FinishReplyStep(session, SessionStep::kResetReply, reading);
}

// What the server tells of a listed reply file: the listing's own facts where it lists with
// MLSD; otherwise what the LIST line shows, with SIZE and MDTM asked for this one file where the
// server offers them. Fails when SIZE or MDTM was refused: a fact that could not be read this time
// must not pass for one the server never gives.
FtpResult FactsOf(SessionContext& session, const FtpEntry& entry, FtpFileFacts& facts) {
  FtpConnection& connection = *session.m_pFtpConnection;
  facts = entry.facts;
  if (connection.ListsWithFacts()) return {};
  FtpFileFacts asked;
  FtpResult result = connection.Stat(entry.name, asked);
  session.NoteLink(result);
  if (!result) {
    facts = {};
    return result;
  }
  if (asked.size) facts.size = asked.size;
  facts.modified = asked.modified;
  return result;
}

// What the server tells of a listed file when it is the reply the stage awaits: the right name,
// written after the command went out. Empty when it is not. Facts that cannot be read this pass
// tell nothing (the next pass asks again).
std::optional<FtpFileFacts> AwaitedReply(SessionContext& session, const std::string& folder,
                                         const FtpEntry& entry) {
  const std::optional<std::string_view> replyName =
      StageRow(session.upgradeStage.load()).awaitedReply;
  if (!replyName || entry.name != *replyName || !session.m_pFtpConnection) return std::nullopt;
  FtpFileFacts facts;
  FactsOf(session, entry, facts);
  if (!session.replyFreshness.IsFresh(folder, entry.name, facts)) return std::nullopt;
  return facts;
}

// The four stage checks on one file entry, in order; each sees the stage the one before left.
void CheckFileEntry(SessionContext& session, const std::string& folder, const FtpEntry& entry) {
  if (session.upgradeStage.load() == UpgradeStage::kAwaitingActivationReply) {
    if (const auto facts = AwaitedReply(session, folder, entry)) {
      CheckActivationReply(session, *facts);
    }
  }
  if (session.upgradeStage.load() == UpgradeStage::kAwaitingUpgradeResult) {
    if (const auto facts = AwaitedReply(session, folder, entry)) {
      CheckUpgradeResult(session, *facts);
    }
  }
  if (session.upgradeStage.load() == UpgradeStage::kResetPending &&
      session.Advance(StageEvent::kFileEntrySeen, ResetModeNow(session)).sendReset) {
    // The reset command notes the replies as they are before it goes out, so an older
    // "RCMData.xml" later in this listing is not taken for the answer to it.
    SendResetCommand(session, ResetMode::kAutomatic, session.ChosenType());
    session.Advance(StageEvent::kAutomaticResetSent);
  }
  if (session.upgradeStage.load() == UpgradeStage::kAwaitingResetReply) {
    if (const auto facts = AwaitedReply(session, folder, entry)) {
      CheckResetReply(session, *facts);
    }
  }
}

// The dispenser type at the moment of each test.
bool MonitorStaysInStartFolder(SessionContext& session) {
  return StaysInStartFolder(session.ChosenType());
}

// What one pass has found of the dispenser's folders.
struct Walk {
  std::set<std::string> entered;  // so that a server reporting odd paths cannot make it go round
  std::string transferFolder;     // the first transfer folder the pass was in; empty when none
};

// One pass over the current folder and the known folders below it.
void PollFolder(SessionContext& session, Walk& walk) {
  FtpConnection* connection = session.m_pFtpConnection.get();
  if (connection == nullptr || session.Cancelled()) {
    return;
  }
  std::vector<FtpEntry> entries;
  bool cut = false;
  const FtpResult listed = connection->List(entries, &cut);
  session.NoteLink(listed);
  if (!listed) {
    return;  // a failed listing changes nothing; the next tick tries again
  }
  const std::string current = connection->CurrentFolder();
  if (cut && !session.listingCutLogged) {
    session.listingCutLogged = true;
    session.Log(texts::ListingCutText(session.options.language, current, kListingEntryLimit,
                                      kListingByteLimit / (1024 * 1024)));
  }
  // A listing that was cut short cannot tell that a reply is absent.
  if (!cut) session.replyFreshness.SawListing(current, entries);

  std::vector<const KnownFolder*> remembered;
  for (const FtpEntry& entry : entries) {
    if (session.Cancelled()) {
      return;
    }
    if (entry.name == "." || entry.name == ".." || entry.isHidden) {
      continue;
    }
    if (entry.isFolder) {
      const KnownFolder* known = FindKnownFolder(JoinRemotePath(current, entry.name));
      if (known != nullptr && !MonitorStaysInStartFolder(session)) {
        remembered.push_back(known);
      }
      continue;
    }
    CheckFileEntry(session, current, entry);
  }

  // The folder found last is searched first.
  for (auto it = remembered.rbegin(); it != remembered.rend(); ++it) {
    const KnownFolder& folder = **it;
    if (session.Cancelled() || !session.m_pFtpConnection) {
      return;
    }
    if (!walk.entered.insert(std::string(folder.path)).second) {
      continue;
    }
    if (!session.m_pFtpConnection->ChangeFolder(folder.path)) {
      continue;
    }
    if (folder.isTransferFolder && !MonitorStaysInStartFolder(session)) {
      session.Tell([](SessionEvents& event) { event.TransferFolderReached(); });
      session.transferFolderReached = true;
      if (walk.transferFolder.empty()) walk.transferFolder = std::string(folder.path);
    }
    PollFolder(session, walk);
  }
}

}  // namespace

void PollDispenserReplies(SessionContext& session) {
  if (!session.m_pFtpConnection) {
    return;
  }
  Walk walk;
  // A pass that starts in a transfer folder (an account that logs in there, or any pass after the
  // first) is in it already: that counts as entered.
  const std::string start = session.m_pFtpConnection->CurrentFolder();
  const KnownFolder* startFolder = FindKnownFolder(start);
  if (startFolder != nullptr && startFolder->isTransferFolder &&
      !MonitorStaysInStartFolder(session)) {
    if (!session.transferFolderReached) {
      session.Tell([](SessionEvents& event) { event.TransferFolderReached(); });
      session.transferFolderReached = true;
    }
    walk.transferFolder = start;
    walk.entered.insert(start);
  }
  PollFolder(session, walk);

  // The walk may have gone on into other known folders after the transfer folder; the version and
  // the command files must land in the transfer folder, so the pass ends there.
  if (!walk.transferFolder.empty() && session.m_pFtpConnection && !session.Cancelled() &&
      session.m_pFtpConnection->CurrentFolder() != walk.transferFolder) {
    session.NoteLink(session.m_pFtpConnection->ChangeFolder(walk.transferFolder));
  }
  session.ReportReplyWait();
}

FtpResult NoteReplyFiles(SessionContext& session, std::initializer_list<std::string_view> names) {
  FtpConnection* connection = session.m_pFtpConnection.get();
  if (connection == nullptr) {
    return {FtpError::kNotConnected, "not connected"};
  }
  std::vector<FtpEntry> entries;
  FtpResult listed = connection->List(entries);
  if (!listed && listed.error != FtpError::kCancelled) {
    // A link that dropped since the last request is logged in again by the next one.
    listed = connection->List(entries);
  }
  session.NoteLink(listed);
  if (!listed) {
    return {listed.error, "the transfer folder cannot be listed: " + listed.detail};
  }
  // Every reply is asked for, also after one failed, so that each request a server stumbles over
  // is behind the command that is not sent now.
  std::vector<ReplyFreshness::Seen> seen;
  FtpResult noted;
  for (const std::string_view name : names) {
    ReplyFreshness::Seen reply{std::string(name), std::nullopt};
    for (const FtpEntry& entry : entries) {
      if (!entry.isFolder && entry.name == name) {
        FtpFileFacts facts;
        const FtpResult asked = FactsOf(session, entry, facts);
        if (!asked && noted) {
          noted = {asked.error, "the facts of " + entry.name + " cannot be read: " + asked.detail};
        }
        reply.facts = std::move(facts);
        break;
      }
    }
    seen.push_back(std::move(reply));
  }
  // A reply whose facts are unknown could never be told from its successor: the command waits.
  if (!noted) return noted;
  session.replyFreshness.Note(connection->CurrentFolder(), std::move(seen));
  return noted;
}

ReplyReading ReadDispenserReply(SessionContext& session, SessionStep step,
                                std::string_view remoteName, const FtpFileFacts& facts,
                                const std::function<void(const ReplyReading&)>& report) {
  ReplyReading reading;
  const std::string limit = std::to_string(kReplyDownloadLimit) + " bytes a reply may have";
  if (facts.size && *facts.size > kReplyDownloadLimit) {
    // A reply is a few hundred bytes; what the server says is larger is not even fetched.
    reading.fetched = true;
    reading.readAt = std::chrono::system_clock::now();
    reading.detail = std::string(remoteName) + " has " + std::to_string(*facts.size) +
                     " bytes, over the " + limit;
    report(reading);
    return reading;
  }
  const FtpResult fetched = FetchDispenserFile(session, remoteName, kReplyDownloadLimit);
  if (fetched.error == FtpError::kTooLarge) {
    reading.fetched = true;
    reading.readAt = std::chrono::system_clock::now();
    reading.detail = std::string(remoteName) + " goes on past the " + limit;
    report(reading);
    return reading;
  }
  if (!fetched) {
    reading.detail = fetched.detail;
    report(reading);
    return reading;
  }
  reading.fetched = true;
  reading.readAt = std::chrono::system_clock::now();
  const std::filesystem::path localCopy = session.LocalFile(remoteName);
  std::string text;
  if (!ReadLocalFile(localCopy, text)) {
    session.Log(texts::kLocalFileOpenFailed);
  } else {
    reading.reply = ParseDispenserReply(text);
    reading.readable = reading.reply.readable;
  }
  if (reading.readable) {
    ReplyReport reply;
    reply.step = step;
    reply.fileName = std::string(remoteName);
    reply.facts = facts;
    reply.acknowledge = session.Masked(reading.reply.acknowledge);
    reply.comment = session.Masked(reading.reply.comment);
    reply.encoding = reading.reply.encoding;
    reply.readAt = reading.readAt;
    session.Tell([&](SessionEvents& event) { event.ReplyRead(reply); });
  }
  report(reading);
  std::error_code ignored;
  std::filesystem::remove(localCopy, ignored);
  return reading;
}

}  // namespace ulvek
