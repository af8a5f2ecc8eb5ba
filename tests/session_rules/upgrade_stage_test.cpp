#include "session/upgrade_stage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "session/dispenser_texts.h"

namespace ulvek {

void PrintTo(UpgradeStage stage, std::ostream* out) { *out << StageName(stage); }
void PrintTo(const StageTransition& t, std::ostream* out) {
  *out << StageName(t.to) << (t.showOutcome ? " +show" : "") << (t.sendReset ? " +reset" : "");
}

namespace {

using enum UpgradeStage;
using Event = StageEvent;
constexpr ResetMode kAuto = ResetMode::kAutomatic;
constexpr ResetMode kManual = ResetMode::kManual;

constexpr UpgradeStage kAllStages[] = {kIdle, kAwaitingActivationReply, kAwaitingUpgradeResult,
                                       kResetPending, kAwaitingResetReply};

struct Case {
  UpgradeStage from;
  StageEvent event;
  ResetMode mode;
  StageTransition expected;
};

std::string CaseName(const Case& c) {
  return std::string(StageName(c.from)) + " + " + StageEventName(c.event) +
         (c.mode == kAuto ? " (automatic reset)" : " (manual reset)");
}

TEST(UpgradeStageTest, EachEventLeadsWhereTheMonitorGoes) {
  const Case cases[] = {
      // The activation command starts an upgrade wherever the last one stood; a failed upload
      // leaves nothing awaited.
      {kIdle, Event::kActivationUploaded, kAuto, {kAwaitingActivationReply}},
      {kAwaitingUpgradeResult, Event::kActivationUploaded, kManual, {kAwaitingActivationReply}},
      {kAwaitingResetReply, Event::kActivationUploaded, kAuto, {kAwaitingActivationReply}},
      {kIdle, Event::kActivationNotUploaded, kAuto, {kIdle}},
      {kAwaitingActivationReply, Event::kActivationNotUploaded, kAuto, {kIdle}},
      {kResetPending, Event::kActivationNotUploaded, kManual, {kIdle}},
      // Any answer to the activation leads on to the upgrade result, without a message.
      {kAwaitingActivationReply, Event::kActivationReplyRead, kAuto, {kAwaitingUpgradeResult}},
      {kAwaitingActivationReply, Event::kActivationReplyRead, kManual, {kAwaitingUpgradeResult}},
      // The upgrade result: a success with the automatic reset is only logged, with the manual
      // reset also shown; a failure ends the upgrade with a message.
      {kAwaitingUpgradeResult, Event::kUpgradeAcknowledged, kAuto, {kResetPending, false}},
      {kAwaitingUpgradeResult, Event::kUpgradeAcknowledged, kManual, {kResetPending, true}},
      {kAwaitingUpgradeResult, Event::kUpgradeNotAcknowledged, kAuto, {kIdle, true}},
      {kAwaitingUpgradeResult, Event::kUpgradeNotAcknowledged, kManual, {kIdle, true}},
      // A pending reset goes out by itself only while the automatic reset is chosen, at the
      // moment the monitor looks at a file.
      {kResetPending, Event::kFileEntrySeen, kAuto, {kResetPending, false, true}},
      {kResetPending, Event::kFileEntrySeen, kManual, {kResetPending}},
      {kAwaitingUpgradeResult, Event::kFileEntrySeen, kAuto, {kAwaitingUpgradeResult}},
      {kIdle, Event::kFileEntrySeen, kAuto, {kIdle}},
      // A reset command, from the button or the monitor.
      {kIdle, Event::kResetUploaded, kManual, {kAwaitingResetReply}},
      {kResetPending, Event::kResetUploaded, kAuto, {kAwaitingResetReply}},
      {kAwaitingUpgradeResult, Event::kResetUploaded, kManual, {kAwaitingResetReply}},
      {kResetPending, Event::kResetNotUploaded, kManual, {kResetPending}},
      {kIdle, Event::kResetNotUploaded, kManual, {kIdle}},
      {kAwaitingActivationReply, Event::kResetNotUploaded, kAuto, {kAwaitingActivationReply}},
      // The monitor's own reset awaits its reply whichever way its upload ended.
      {kResetPending, Event::kAutomaticResetSent, kAuto, {kAwaitingResetReply}},
      {kAwaitingResetReply, Event::kAutomaticResetSent, kAuto, {kAwaitingResetReply}},
      // The reset reply ends the upgrade with a message, whatever it says.
      {kAwaitingResetReply, Event::kResetReplyRead, kAuto, {kIdle, true}},
      {kAwaitingResetReply, Event::kResetReplyRead, kManual, {kIdle, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextStage(c.from, c.event, c.mode), c.expected) << CaseName(c);
  }
}

// A reply read in a stage that does not await it (a stale call, a second file of the same
// listing) must not move the upgrade.
TEST(UpgradeStageTest, AReplyOutsideItsStageChangesNothing) {
  const struct {
    StageEvent event;
    UpgradeStage awaitedIn;
  } replies[] = {
      {Event::kActivationReplyRead, kAwaitingActivationReply},
      {Event::kUpgradeAcknowledged, kAwaitingUpgradeResult},
      {Event::kUpgradeNotAcknowledged, kAwaitingUpgradeResult},
      {Event::kResetReplyRead, kAwaitingResetReply},
  };
  for (const auto& reply : replies) {
    for (const UpgradeStage from : kAllStages) {
      if (from == reply.awaitedIn) continue;
      for (const ResetMode mode : {kAuto, kManual}) {
        EXPECT_EQ(NextStage(from, reply.event, mode), StageTransition{from})
            << CaseName({from, reply.event, mode, {}});
      }
    }
  }
}

// The whole upgrade, event by event, as the session reports it.
TEST(UpgradeStageTest, AWholeUpgradeWalksEveryStageOnce) {
  struct Walk {
    ResetMode mode;
    std::vector<StageEvent> events;
    std::vector<StageTransition> expected;
  };
  const Walk walks[] = {
      {kAuto,
       {Event::kActivationUploaded, Event::kActivationReplyRead, Event::kUpgradeAcknowledged,
        Event::kFileEntrySeen, Event::kResetUploaded, Event::kAutomaticResetSent,
        Event::kResetReplyRead},
       {{kAwaitingActivationReply},
        {kAwaitingUpgradeResult},
        {kResetPending},
        {kResetPending, false, true},
        {kAwaitingResetReply},
        {kAwaitingResetReply},
        {kIdle, true}}},
      {kManual,
       {Event::kActivationUploaded, Event::kActivationReplyRead, Event::kUpgradeAcknowledged,
        Event::kFileEntrySeen, Event::kResetUploaded, Event::kResetReplyRead},
       {{kAwaitingActivationReply},
        {kAwaitingUpgradeResult},
        {kResetPending, true},
        {kResetPending},
        {kAwaitingResetReply},
        {kIdle, true}}},
  };
  for (const Walk& walk : walks) {
    UpgradeStage stage = kIdle;
    ASSERT_EQ(walk.events.size(), walk.expected.size());
    for (std::size_t i = 0; i < walk.events.size(); ++i) {
      const StageTransition next = NextStage(stage, walk.events[i], walk.mode);
      EXPECT_EQ(next, walk.expected[i]) << CaseName({stage, walk.events[i], walk.mode, {}});
      stage = next.to;
    }
    EXPECT_EQ(stage, kIdle);
  }
}

TEST(UpgradeStageTest, EachStageAwaitsItsReplyFile) {
  const struct {
    UpgradeStage stage;
    const char* file;  // null when nothing is awaited
    SessionStep step;
    const Text* awaited;
    int number;
  } rows[] = {
      {kIdle, nullptr, SessionStep::kActivationReply, nullptr, 0},
      {kAwaitingActivationReply, "RCMData.xml", SessionStep::kActivationReply,
       &texts::kAwaitedActivationReply, 1},
      {kAwaitingUpgradeResult, "RCMEvent.xml", SessionStep::kUpgradeResult,
       &texts::kAwaitedUpgradeResult, 2},
      {kResetPending, nullptr, SessionStep::kReset, nullptr, 3},
      {kAwaitingResetReply, "RCMData.xml", SessionStep::kResetReply, &texts::kAwaitedResetReply, 4},
  };
  for (const auto& row : rows) {
    const UpgradeStageRow& found = StageRow(row.stage);
    SCOPED_TRACE(StageName(row.stage));
    EXPECT_EQ(found.stage, row.stage);
    EXPECT_EQ(AwaitsReply(row.stage), row.file != nullptr);
    if (row.file != nullptr) {
      ASSERT_TRUE(found.awaitedReply.has_value());
      EXPECT_EQ(*found.awaitedReply, row.file);
      EXPECT_EQ(found.replyStep, row.step);
    }
    EXPECT_EQ(found.awaitedText, row.awaited);
    EXPECT_EQ(StageNumber(row.stage), row.number);
  }
}

}  // namespace
}  // namespace ulvek
