#include "session/dispenser_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/command_file.h"

namespace ulvek {
namespace {

// What each entry of the type list does differently, as the operator's list offers it: the
// account it logs in with, when the activate command may go, whether the monitor walks to the
// transfer folder, and how it is reset. -1 is a list without a selection; 5 and 9 are numbers a
// hand-edited conn.ini or station file might hold.
TEST(DispenserTypeTest, EachEntryOfTheListHasItsOwnRules) {
  const struct {
    int index;
    bool listed;
    ServiceUser user;
    ServicePassword password;
    bool connectEnablesActivate;
    bool staysInStartFolder;
    ResetCommand reset;
    int stored;  // what conn.ini keeps
  } cases[] = {
      {0, true, ServiceUser::kFirst, ServicePassword::kA, true, false, ResetCommand::kReset, 0},
      {1, true, ServiceUser::kSecond, ServicePassword::kB, true, true, ResetCommand::kReset, 1},
      {2, true, ServiceUser::kFirst, ServicePassword::kA, false, false,
       ResetCommand::kActivateSwUpdate, 2},
      {3, true, ServiceUser::kFirst, ServicePassword::kB, false, false,
       ResetCommand::kActivateSwUpdate, 3},
      {4, true, ServiceUser::kFirst, ServicePassword::kC, false, false,
       ResetCommand::kActivateSwUpdate, 4},
      // No type: no account (the connect fails), otherwise treated as the first generation.
      {-1, false, {}, {}, true, false, ResetCommand::kReset, 0},
      {5, false, {}, {}, true, false, ResetCommand::kReset, 0},
      {9, false, {}, {}, true, false, ResetCommand::kReset, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.index));
    const std::optional<DispenserType> type = FindDispenserType(c.index);
    ASSERT_EQ(type.has_value(), c.listed);
    EXPECT_EQ(IsDispenserTypeIndex(c.index), c.listed);
    if (type) {
      EXPECT_EQ(type->index, c.index);
      EXPECT_EQ(type->user, c.user);
      EXPECT_EQ(type->password, c.password);
    }
    EXPECT_EQ(ConnectEnablesActivate(type), c.connectEnablesActivate);
    EXPECT_EQ(StaysInStartFolder(type), c.staysInStartFolder);
    EXPECT_EQ(ResetCommandFor(type), c.reset);
    EXPECT_EQ(StoredDispenserTypeIndex(c.index), c.stored);
  }
}

TEST(DispenserTypeTest, TheListIsInItsOwnOrder) {
  for (std::size_t i = 0; i < kDispenserTypes.size(); ++i) {
    EXPECT_EQ(kDispenserTypes[i].index, static_cast<int>(i));
  }
}

TEST(DispenserTypeTest, TheResetCommandsCarryTheirNames) {
  EXPECT_EQ(ResetCommandName(ResetCommand::kReset), "Reset");
  EXPECT_EQ(ResetCommandName(ResetCommand::kActivateSwUpdate), "ActivateSwUpdate");
  for (const bool wait : {false, true}) {
    for (const ResetCommand kind : {ResetCommand::kReset, ResetCommand::kActivateSwUpdate}) {
      const std::string text = BuildResetCommandOfKind(kind, wait);
      EXPECT_NE(text.find("<command name=\"" + std::string(ResetCommandName(kind)) + "\">"),
                std::string::npos)
          << text;
    }
  }
}

}  // namespace
}  // namespace ulvek
