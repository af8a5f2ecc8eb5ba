// The history listing's forms with texts an edited history can hold.
#include "cli/history_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "settings/language.h"

namespace ulvek::cli {
namespace {

// What `print` writes to a stream, through a temporary file (a memory stream is POSIX only).
template <typename Print>
std::string Printed(Print print) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return "(no temporary file)";
  print(out);
  std::fflush(out);
  std::rewind(out);
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
    text.append(chunk, got);
  std::fclose(out);
  return text;
}

std::vector<history::AttemptRecord> TwoAttempts(const std::string& oddText) {
  history::AttemptRecord plain;
  plain.id = 1;
  plain.start.started = {"2026-12-15 09:10:00 +01:00", "2026-12-15T08:10:00Z"};
  plain.start.computerUser = "2468";
  plain.start.address = "10.0.0.1";
  plain.package = "fw.zip";
  history::AttemptRecord odd = plain;
  odd.id = 2;
  odd.start.computerUser = oddText;
  odd.package = oddText;
  return {plain, odd};
}

TEST(HistoryListing, ANulByteInAStoredTextDoesNotCutTheCsvLine) {
  const std::string csv = Printed([](std::FILE* out) {
    PrintAttemptsCsv(out, TwoAttempts(std::string("24\0"
                                                  "68",
                                                  5)));
  });
  const std::string line = csv.substr(csv.find("\r\n2,") + 2);
  EXPECT_EQ(line.find(std::string("24\0"
                                  "68",
                                  5)),
            line.find(",24") + 1);
  EXPECT_TRUE(line.ends_with(",unfinished,\r\n")) << line;
}

// A spreadsheet that opens the export must not run what a station, package, firmware or dispenser
// name smuggles in as a formula.
TEST(HistoryListing, CsvCellsThatASpreadsheetWouldRunAreText) {
  const struct {
    std::string stored;
    std::string cell;
  } cases[] = {
      {R"(=HYPERLINK("http://x","y"))", R"cell("'=HYPERLINK(""http://x"",""y"")")cell"},
      {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "\"'\r=1+1\""},
      {"fw=1.zip", "fw=1.zip"},
      {"a-b", "a-b"},
      {"'quoted", "'quoted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<history::AttemptRecord> attempts = TwoAttempts("2468");
    history::AttemptRecord& odd = attempts[1];
    odd.package = c.stored;
    odd.start.station = c.stored;
    odd.start.dispenserName = c.stored;
    odd.firmware.push_back({c.stored, std::nullopt, "", true, ""});
    const std::string csv = Printed([&](std::FILE* out) { PrintAttemptsCsv(out, attempts); });
    const std::string line = csv.substr(csv.find("\r\n2,") + 2);
    // The dispenser's name, the station and the package, each a cell of its own.
    EXPECT_NE(line.find("," + c.cell + "," + c.cell + ","), std::string::npos) << line;
    EXPECT_NE(line.find("," + c.cell + ",,,"), std::string::npos) << line;
  }
}

TEST(HistoryListing, TableColumnsLineUpWhenACellHoldsEscapedControls) {
  for (const std::string odd : {"a\tb", "\x1b[2J", "x\x7fy"}) {
    const std::string table =
        Printed([&](std::FILE* out) { PrintAttemptsTable(out, TwoAttempts(odd), kEnglish); });
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(table.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 3u) << table;
    // The result column starts where its heading does.
    const size_t column = lines[0].find("Result");
    EXPECT_EQ(lines[1].find("unfinished"), column) << table;
    EXPECT_EQ(lines[2].find("unfinished"), column) << table;
  }
}

}  // namespace
}  // namespace ulvek::cli
