/*
 * Checks the word tables behind the session's steps and outcomes. The first test goes from enum
 * value to stored name and back again, so a changed name or a lookup that lands on the wrong row
 * fails. The second walks the tables themselves for text in Chinese and English, and the last pins
 * the row order of the step table. The tests share no state, so their order does not matter.
 */
#include "session/session_steps.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ulvek {
namespace {

// The names are what the history stores and the JSON output prints: a stored name must keep
// finding its step, whatever order the table is in.
TEST(SessionStepsTest, EveryStepAndOutcomeKeepsItsStoredName) {
  const struct {
    SessionStep step;
    const char* name;
  } steps[] = {
      {SessionStep::kConnect, "connect"},
      {SessionStep::kSendVersion, "send_version"},
      {SessionStep::kActivate, "activate"},
      {SessionStep::kActivationReply, "activation_reply"},
      {SessionStep::kUpgradeResult, "upgrade_result"},
      {SessionStep::kReset, "reset"},
      {SessionStep::kResetReply, "reset_reply"},
  };
  for (const auto& c : steps) {
    EXPECT_STREQ(StepName(c.step), c.name);
    const std::optional<StepWords> found = FindStepNamed(c.name);
    // Stops the test here, because reading through an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(found->step, c.step);
  }
  const struct {
    StepOutcome outcome;
    const char* name;
  } outcomes[] = {
      {StepOutcome::kSucceeded, "succeeded"},          {StepOutcome::kFailed, "failed"},
      {StepOutcome::kLoginRejected, "login_rejected"}, {StepOutcome::kRefused, "refused"},
      {StepOutcome::kNotFetched, "not_fetched"},       {StepOutcome::kUnreadable, "unreadable"},
  };
  for (const auto& c : outcomes) {
    EXPECT_STREQ(OutcomeName(c.outcome), c.name);
    const std::optional<OutcomeWords> found = FindOutcomeNamed(c.name);
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(found->outcome, c.outcome);
  }
  // The lookup is exact: "Connect" differs from the stored "connect" in one capital letter only,
  // and still gives an empty optional instead of the nearest row.
  EXPECT_FALSE(FindStepNamed("Connect").has_value());
  EXPECT_FALSE(FindStepNamed("").has_value());
  EXPECT_FALSE(FindOutcomeNamed("ok").has_value());
}

// Every row speaks both languages in every column, and no two rows say the same.
TEST(SessionStepsTest, EveryRowHasItsOwnWordsInBothLanguages) {
  std::set<std::string> seen;
  for (const StepWords& row : kSessionSteps) {
    for (const Text* text : {&row.commandLine, &row.label}) {
      EXPECT_FALSE(Pick(*text, kChinese).empty()) << row.name;
      EXPECT_FALSE(Pick(*text, kEnglish).empty()) << row.name;
    }
    // The second member of what insert returns is false when the label was already in the set, so
    // two steps with the same English label fail at the later row.
    EXPECT_TRUE(seen.insert(std::string(Pick(row.label, kEnglish))).second) << row.name;
  }
  for (const OutcomeWords& row : kStepOutcomes) {
    for (const Text* text : {&row.commandLine, &row.label}) {
      EXPECT_FALSE(Pick(*text, kChinese).empty()) << row.name;
      EXPECT_FALSE(Pick(*text, kEnglish).empty()) << row.name;
    }
  }
}

TEST(SessionStepsTest, TheStepsAreInTheOrderOfAnUpgrade) {
  const SessionStep order[] = {SessionStep::kConnect,       SessionStep::kSendVersion,
                               SessionStep::kActivate,      SessionStep::kActivationReply,
                               SessionStep::kUpgradeResult, SessionStep::kReset,
                               SessionStep::kResetReply};
  // The loop below indexes order by the size of the table, so a table that had grown would read
  // past the end of the array without this stop.
  ASSERT_EQ(std::size(order), kSessionSteps.size());
  for (std::size_t i = 0; i < kSessionSteps.size(); ++i) {
    EXPECT_EQ(kSessionSteps[i].step, order[i]) << i;
  }
}

}  // namespace
}  // namespace ulvek
