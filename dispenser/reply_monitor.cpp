#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dispenser/dispenser_texts.h"
#include "dispenser/local_file.h"
#include "dispenser/reply_file.h"
#include "dispenser/session_operations.h"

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

std::string JoinRemotePath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

// A type 1 dispenser (first generation, new edition) takes its files in the folder its account
// starts in, so the monitor never walks away from there.
constexpr int kTypeThatStaysInStartFolder = 1;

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
  } else if (!reading.readable) {
    outcome = StepOutcome::kUnreadable;
  } else if (!reading.reply.acknowledged) {
    outcome = StepOutcome::kRefused;
    detail = reading.reply.comment;
  }
  session.frontEnd.StepFinished(step, outcome, detail);
}

// Stage 1: the dispenser's answer to the activation command. Whatever it says, the upgrade result
// is awaited next.
void CheckActivationReply(SessionContext& session) {
  session.Log(texts::kActivationReplyFound);
  const ReplyReading reading =
      ReadDispenserReply(session, kDataReplyName, [&session](const ReplyReading& r) {
        if (!r.fetched) {
          return;
        }
        if (!r.readable) {
          session.Log(UnreadableLine(session, kDataReplyName));
        } else if (r.reply.acknowledged) {
          session.Log(texts::kActivationAcknowledged);
        } else {
          session.Log(RefusedLine(session, texts::kActivationRefusedPrefix, r.reply.comment,
                                  texts::kActivationRefusedSuffix));
        }
      });
  session.SetUpgradeStage(2);
  FinishReplyStep(session, SessionStep::kActivationReply, reading);
}

// Stage 2: the upgrade result.
void CheckUpgradeResult(SessionContext& session) {
  session.Log(texts::kUpgradeResultFound);
  int nextStage = 0;
  const ReplyReading reading =
      ReadDispenserReply(session, kEventReplyName, [&session, &nextStage](const ReplyReading& r) {
        if (!r.fetched) {
          session.LogAndShow(session.Say(texts::kUpgradeResultNotFetched));
        } else if (!r.readable) {
          session.LogAndShow(UnreadableLine(session, kEventReplyName));
        } else if (!r.reply.acknowledged) {
          session.LogAndShow(RefusedLine(session, texts::kUpgradeFailedPrefix, r.reply.comment,
                                         texts::kUpgradeFailedSuffix));
        } else if (session.frontEnd.ReadControls().resetTypeIndex == 0) {
          session.Log(texts::kUpgradeSucceededAutoReset);
          nextStage = 3;
        } else {
          session.LogAndShow(session.Say(texts::kUpgradeSucceededManualReset));
          nextStage = 3;
        }
      });
  session.SetUpgradeStage(nextStage);
  FinishReplyStep(session, SessionStep::kUpgradeResult, reading);
}

// Stage 4: the dispenser's answer to the reset command; the upgrade ends here in every outcome.
void CheckResetReply(SessionContext& session) {
  session.Log(texts::kResetReplyFound);
  const ReplyReading reading =
      ReadDispenserReply(session, kDataReplyName, [&session](const ReplyReading& r) {
        if (!r.fetched) {
          session.LogAndShow(session.Say(texts::kResetReplyNotFetched));
        } else if (!r.readable) {
          session.LogAndShow(UnreadableLine(session, kDataReplyName));
        } else if (r.reply.acknowledged) {
          session.LogAndShow(session.Say(texts::kResetAcknowledged));
        } else {
          session.LogAndShow(RefusedLine(session, texts::kResetFailedPrefix, r.reply.comment,
                                         texts::kResetFailedSuffix));
        }
      });
  session.SetUpgradeStage(0);
  FinishReplyStep(session, SessionStep::kResetReply, reading);
}

// The four stage checks on one file entry, in order; each sees the stage the one before left.
// `listingPredatesReset` is raised once this pass has sent the reset command itself: the rest of
// the listing was taken before the command existed, so none of its entries can be the reply to it
// (it would be the activation reply, or a file the dispenser has since removed). The reset reply
// is looked for in the next fresh listing.
void CheckFileEntry(SessionContext& session, const std::string& name, bool& listingPredatesReset) {
  if (session.upgradeStage.load() == 1 && name == kDataReplyName) {
    CheckActivationReply(session);
  }
  if (session.upgradeStage.load() == 2 && name == kEventReplyName) {
    CheckUpgradeResult(session);
  }
  if (session.upgradeStage.load() == 3 && session.frontEnd.ReadControls().resetTypeIndex == 0) {
    SendResetCommand(session);
    session.SetUpgradeStage(4);
    listingPredatesReset = true;
  }
  if (session.upgradeStage.load() == 4 && name == kDataReplyName && !listingPredatesReset) {
    CheckResetReply(session);
  }
}

// One pass over the current folder and the known folders below it. `entered` holds the folders
// this pass has entered, so that a server reporting odd paths cannot make it go round in circles.
void PollFolder(SessionContext& session, std::set<std::string>& entered) {
  FtpConnection* connection = session.m_pFtpConnection.get();
  if (connection == nullptr || session.Cancelled()) {
    return;
  }
  std::vector<FtpEntry> entries;
  if (!connection->List(entries)) {
    return;  // a failed listing changes nothing; the next tick tries again
  }
  const std::string current = connection->CurrentFolder();

  std::vector<const KnownFolder*> remembered;
  bool listingPredatesReset = false;
  for (const FtpEntry& entry : entries) {
    if (session.Cancelled()) {
      return;
    }
    if (entry.name == "." || entry.name == ".." || entry.isHidden) {
      continue;
    }
    if (entry.isFolder) {
      const KnownFolder* known = FindKnownFolder(JoinRemotePath(current, entry.name));
      if (known != nullptr &&
          session.frontEnd.ReadControls().typeIndex != kTypeThatStaysInStartFolder) {
        remembered.push_back(known);
      }
      continue;
    }
    CheckFileEntry(session, entry.name, listingPredatesReset);
  }

  // The folder found last is searched first.
  for (auto it = remembered.rbegin(); it != remembered.rend(); ++it) {
    const KnownFolder& folder = **it;
    if (session.Cancelled() || !session.m_pFtpConnection) {
      return;
    }
    if (!entered.insert(std::string(folder.path)).second) {
      continue;
    }
    if (!session.m_pFtpConnection->ChangeFolder(folder.path)) {
      continue;
    }
    if (folder.isTransferFolder &&
        session.frontEnd.ReadControls().typeIndex != kTypeThatStaysInStartFolder) {
      session.frontEnd.EnableActivateButton();
    }
    PollFolder(session, entered);
  }
}

}  // namespace

void PollDispenserReplies(SessionContext& session) {
  std::set<std::string> entered;
  PollFolder(session, entered);
}

ReplyReading ReadDispenserReply(SessionContext& session, std::string_view remoteName,
                                const std::function<void(const ReplyReading&)>& report) {
  ReplyReading reading;
  reading.fetched = GetDispenserFile(session, remoteName);
  if (!reading.fetched) {
    report(reading);
    return reading;
  }
  const std::filesystem::path localCopy = session.LocalFile(remoteName);
  std::string text;
  if (!ReadLocalFile(localCopy, text)) {
    session.Log(texts::kLocalFileOpenFailed);
  } else {
    reading.reply = ParseDispenserReply(text);
    reading.readable = reading.reply.readable;
  }
  report(reading);
  std::error_code ignored;
  std::filesystem::remove(localCopy, ignored);
  return reading;
}

}  // namespace ulvek
