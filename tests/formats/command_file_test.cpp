/*
 * Checks the XML commands for a dispenser byte for byte against texts spelled out here, so that a
 * changed blank, line break or element order is noticed. UpdateText and kResetText hold the
 * expected forms, and the tests compare the builders' results with them. The last test goes one
 * step further back, from a type index to the command that is chosen for it.
 */
#include "formats/command_file.h"

#include <gtest/gtest.h>

#include <string>

#include "session/dispenser_type.h"

namespace ulvek {
namespace {

// Takes the time before the date, as the elements stand in the file, while the builder's input
// text has the date first. The last line has no line end.
std::string UpdateText(const std::string& name, const std::string& wait, const std::string& time,
                       const std::string& date) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<command name=\"" +
         name +
         "\">\r\n"
         "<data>\r\n"
         "<wait_activate>" +
         wait +
         "</wait_activate>\r\n"
         "<activation>\r\n"
         "<time>" +
         time +
         "</time>\r\n"
         "<date>" +
         date +
         "</date>\r\n"
         "</activation>\r\n"
         "</data>\r\n"
         "</command>";
}

const char kResetText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<command name=\"Reset\">\r\n"
    "</command>";

struct CommandCase {
  const char* label;
  std::string built;
  std::string expected;
  // A written number that does not depend on UpdateText, so an error made in both texts still
  // shows. YES is one byte longer than NO (207 and 206), and ActivateSwUpdate eight longer than
  // SwUpdate (215 and 207).
  std::size_t size;
};

TEST(CommandFile, BuildsEachCommandByteForByte) {
  // ActivateSwUpdate takes no time from its caller; its time and date are the fixed 00:00:00 and
  // 2001/01/01.
  const CommandCase cases[] = {
      {"SwUpdate delayed", BuildSwUpdateCommand(true, "2025/03/01 08:30:00"),
       UpdateText("SwUpdate", "YES", "08:30:00", "2025/03/01"), 207},
      {"SwUpdate immediate", BuildSwUpdateCommand(false, "2024/12/31 23:59:59"),
       UpdateText("SwUpdate", "NO", "23:59:59", "2024/12/31"), 206},
      {"ActivateSwUpdate manual reset", BuildActivateSwUpdateCommand(true),
       UpdateText("ActivateSwUpdate", "YES", "00:00:00", "2001/01/01"), 215},
      {"ActivateSwUpdate automatic reset", BuildActivateSwUpdateCommand(false),
       UpdateText("ActivateSwUpdate", "NO", "00:00:00", "2001/01/01"), 214},
      {"Reset", BuildResetCommand(), kResetText, 74},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.built, c.expected);
    EXPECT_EQ(c.built.size(), c.size);
  }
}

TEST(CommandFile, TimeLineComesBeforeDateLineAndNoLineEndFollowsTheLast) {
  const std::string text = BuildSwUpdateCommand(false, "2025/03/01 08:30:00");
  const auto time = text.find("\r\n<time>08:30:00</time>\r\n");
  const auto date = text.find("\r\n<date>2025/03/01</date>\r\n");
  ASSERT_NE(time, std::string::npos);
  ASSERT_NE(date, std::string::npos);
  EXPECT_LT(time, date);
  // Twelve bytes are the CR LF and the ten of the closing tag, so anything added after the tag
  // fails here.
  EXPECT_EQ(text.substr(text.size() - 12), "\r\n</command>");
  // Every line break is CR LF; no bare LF or CR anywhere.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The offset is tested first, so a line feed at the very start fails without reading before
      // the text.
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "offset " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "offset " << i;
    }
  }
}

TEST(CommandFile, ShortActivationTimeTextNeverReadsPastItsEnd) {
  // The date is the first ten characters and the time at most eight from offset 11; the character
  // at offset 10 is dropped. "2025/03" has only seven, so its time is empty, and " extra" lies
  // past offset 18 and is left out.
  struct {
    const char* text;
    const char* time;
    const char* date;
  } const cases[] = {
      {"", "", ""},
      {"2025/03", "", "2025/03"},
      {"2025/03/01", "", "2025/03/01"},
      {"2025/03/01 ", "", "2025/03/01"},
      {"2025/03/01 0", "0", "2025/03/01"},
      {"2025/03/01 08:30", "08:30", "2025/03/01"},
      {"2025/03/01 08:30:00 extra", "08:30:00", "2025/03/01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BuildSwUpdateCommand(true, c.text), UpdateText("SwUpdate", "YES", c.time, c.date));
  }
}

// The reset command the session sends for a type index of the list.
std::string ResetCommandText(int typeIndex, bool waitActivate) {
  return BuildResetCommandOfKind(ResetCommandFor(FindDispenserType(typeIndex)), waitActivate);
}

TEST(CommandFile, ResetCommandFollowsTheControllerGeneration) {
  // No selection (-1) and the first generation take the plain reset; the second generation the
  // activation of the sent version with its reset mode.
  for (int type : {-1, 0, 1}) {
    SCOPED_TRACE(type);
    // The reset mode has no effect on the plain reset: both values give the same text.
    EXPECT_EQ(ResetCommandText(type, true), kResetText);
    EXPECT_EQ(ResetCommandText(type, false), kResetText);
  }
  for (int type : {2, 3, 4}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ResetCommandText(type, true), BuildActivateSwUpdateCommand(true));
    EXPECT_EQ(ResetCommandText(type, false), BuildActivateSwUpdateCommand(false));
  }
}

}  // namespace
}  // namespace ulvek
