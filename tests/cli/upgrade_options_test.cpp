/*
 * Checks how the upgrade command line becomes an UpgradeOptions or an error message, and the rules
 * it shares with other inputs. ParseUpgradeOptions receives the arguments without a program name
 * and only parses, so no dispenser or file is needed. Ports are also tried through the station
 * file parser, and addresses through the connection's own check, so that a change to one side
 * alone is noticed. The last test covers how the results of several dispensers become one exit
 * code.
 */
#include "cli/upgrade_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/station_file.h"
#include "ftp/ftp_names.h"

namespace ulvek::cli {
namespace {

// Splits at spaces only and knows no quoting, so "a  b" gives "a" and "b" and no empty word
// between them. Tests that need an empty argument or one with a space, such as "fw 2.1.zip", pass
// a vector instead.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no space after it to trigger the push in the loop.
  if (!word.empty()) words.push_back(word);
  return words;
}

TEST(UpgradeOptions, ReadsAFullUpgradeCommand) {
  // Mixes the two ways of giving a value, "--package=..." and "--type 3", and puts the dispensers
  // after all options.
  const ParsedUpgradeOptions parsed = ParseUpgradeOptions({"--user",
                                                           "1357",
                                                           "--password-stdin",
                                                           "--package=fw 2.1.zip",
                                                           "--type",
                                                           "3",
                                                           "--port",
                                                           "2121",
                                                           "--language",
                                                           "en",
                                                           "--timeout",
                                                           "90",
                                                           "--poll-period=250",
                                                           "--activate-at",
                                                           "2025/03/01 08:30:00",
                                                           "--manual-reset",
                                                           "--json",
                                                           "--deploy",
                                                           "d.ini",
                                                           "--dynamic-password",
                                                           "127.0.0.1",
                                                           "127.0.0.1:2122"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const UpgradeOptions& o = parsed.options;
  EXPECT_EQ(o.operatorUser, "1357");
  EXPECT_TRUE(o.passwordFromStdin);
  EXPECT_EQ(o.packageName, "fw 2.1.zip");
  EXPECT_EQ(o.typeIndex, 3);
  EXPECT_EQ(o.portText, "2121");
  EXPECT_EQ(o.language, kEnglish);
  EXPECT_EQ(o.timeout, std::chrono::seconds(90));
  EXPECT_EQ(o.pollPeriod, std::chrono::milliseconds(250));
  EXPECT_EQ(o.activationTime, "2025/03/01 08:30:00");
  EXPECT_TRUE(o.manualReset);
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.useDynamicPassword);
  EXPECT_EQ(o.deployPath, std::filesystem::path("d.ini"));
  ASSERT_EQ(o.dispensers.size(), 2u);
  EXPECT_EQ(o.dispensers[0].ip, "127.0.0.1");
  // The parser does not copy the --port value into a dispenser: an address without its own port
  // keeps an empty portText, even though 2121 was given for the run.
  EXPECT_EQ(o.dispensers[0].portText, "");
  EXPECT_EQ(o.dispensers[1].portText, "2122");
}

TEST(UpgradeOptions, LeavesConnIniDefaultsOpenAndResetOnlyNeedsNoPackage) {
  const ParsedUpgradeOptions parsed =
      ParseUpgradeOptions(Split("--user 1357 --reset-only 127.0.0.1"));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_TRUE(parsed.options.resetOnly);
  // These fields are empty when the option was not given, which keeps "not given" distinct from
  // any value a user could type. The poll period differs: it already holds its default of 2000 ms.
  EXPECT_FALSE(parsed.options.typeIndex);
  EXPECT_FALSE(parsed.options.portText);
  EXPECT_FALSE(parsed.options.language);
  EXPECT_FALSE(parsed.options.activationTime);
  EXPECT_EQ(parsed.options.pollPeriod, std::chrono::milliseconds(2000));
}

TEST(UpgradeOptions, HelpNeedsNothingElse) {
  // The user, package and dispenser that other commands must name are all absent here, so the
  // checks for them have to give way to --help.
  const ParsedUpgradeOptions parsed = ParseUpgradeOptions({"--help"});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_TRUE(parsed.options.help);
}

TEST(UpgradeOptions, RefusesBadCommandLinesNamingTheProblem) {
  struct Case {
    const char* line;
    const char* mentioned;  // a word the message must contain
  };
  // Each line breaks one rule. "--type -1" takes "-1" as the value and then finds it out of range,
  // while a final "--user" has no value left to take. "../etc/passwd" and ".." are refused because
  // the package must be a plain name, not a path. Both spellings of --password must be answered
  // with the word "never", not treated as just another unknown option.
  const Case cases[] = {
      {"--package p 127.0.0.1", "--user"},
      {"--user 1 --package p", "dispenser"},
      {"--user 1 127.0.0.1", "--package"},
      {"--user 1 --reset-only --package p 127.0.0.1", "--package"},
      {"--user 1 --reset-only --manual-reset 127.0.0.1", "--manual-reset"},
      {"--user 1 --package p 999.1.1.1", "999.1.1.1"},
      {"--user 1 --package p 1.2.3", "1.2.3"},
      {"--user 1 --package p dispenser.local", "IPv4"},
      {"--user 1 --package p 127.0.0.1:70000", "port"},
      {"--user 1 --package p 127.0.0.1:", "port"},
      {"--user 1 --package p 127.0.0.1:21x", "port"},
      {"--user 1 --package p --type 5 127.0.0.1", "--type"},
      {"--user 1 --package p --type -1 127.0.0.1", "--type"},
      {"--user 1 --package p --port 65536 127.0.0.1", "--port"},
      {"--user 1 --package p --timeout 0 127.0.0.1", "--timeout"},
      {"--user 1 --package p --poll-period 5 127.0.0.1", "--poll-period"},
      {"--user 1 --package p --language fr 127.0.0.1", "--language"},
      {"--user 1 --package ../etc/passwd 127.0.0.1", "--package"},
      {"--user 1 --package .. 127.0.0.1", "--package"},
      {"--user 1 --package p --frobnicate 127.0.0.1", "--frobnicate"},
      {"--user 1 --package p --json=yes 127.0.0.1", "--json"},
      {"--user 1 --package p 127.0.0.1 --user", "--user"},
      {"--user 1 --password pw1 --package p 127.0.0.1", "never"},
      {"--user 1 --password=pw1 --package p 127.0.0.1", "never"},
  };
  for (const Case& c : cases) {
    const ParsedUpgradeOptions parsed = ParseUpgradeOptions(Split(c.line));
    EXPECT_FALSE(parsed.ok()) << c.line;
    EXPECT_NE(parsed.error.find(c.mentioned), std::string::npos)
        << c.line << " -> " << parsed.error;
  }
}

// A port given with --port, after a dispenser's address, or in a station file: one rule (1 to
// 65535) and one message for all three.
TEST(UpgradeOptions, APortIsANumberFrom1To65535WhereverItIsGiven) {
  // "00" is refused for its value, zero, not for its leading zero, since "021" is accepted below.
  // The empty port needs its own vector element, because Split would drop it and --port would take
  // the address as its value.
  for (const std::string port : {"0", "00", "65536", "", "21x", "-1"}) {
    SCOPED_TRACE("port \"" + port + "\"");
    const std::string message = "port must be a number from 1 to 65535, not \"" + port + "\"";
    // The full text is compared: only the prefix saying where the port was given may differ
    // between the three sources.
    EXPECT_EQ(
        ParseUpgradeOptions({"--user", "1", "--package", "p", "--port", port, "127.0.0.1"}).error,
        "--port: " + message);
    EXPECT_EQ(ParseUpgradeOptions({"--user", "1", "--package", "p", "127.0.0.1:" + port}).error,
              "dispenser \"127.0.0.1:" + port + "\": " + message);
    EXPECT_EQ(ParseStationText("[Pump 1]\naddress = 10.0.0.1\nport = " + port + "\n").error,
              "station file, line 3: " + message);
  }
  for (const std::string port : {"1", "021", "65535"}) {
    SCOPED_TRACE("port \"" + port + "\"");
    EXPECT_TRUE(
        ParseUpgradeOptions({"--user", "1", "--package", "p", "--port", port, "127.0.0.1"}).ok());
    EXPECT_TRUE(ParseUpgradeOptions({"--user", "1", "--package", "p", "127.0.0.1:" + port}).ok());
    EXPECT_TRUE(ParseStationText("[Pump 1]\naddress = 10.0.0.1\nport = " + port + "\n").ok());
  }
}

// The command line and the connection (which reads the address from conn.ini too) use one rule:
// four decimal numbers from 0 to 255, no leading zeros, nothing else in the text.
TEST(UpgradeOptions, AddressRuleIsTheConnectionsOwn) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"192.168.10.100", true},
      {std::string("1.2.3.4\0more", 12), false},
      {std::string("1.2.3.4\0", 8), false},
      {"010.0.0.1", false},
      {"1.2.3.04", false},
      {"00.1.2.3", false},
      {"256.1.1.1", false},
      {"1.2.3", false},
      {"1.2.3.4.", false},
      {" 1.2.3.4", false},
      {"1.2.3.4 ", false},
      {"+1.2.3.4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // The unqualified name is looked up in ulvek::cli first, the qualified one directly in ulvek,
    // so both ways of reaching the rule are held to the same answers.
    EXPECT_EQ(IsDottedIpv4(c.text), c.accepted);
    EXPECT_EQ(ulvek::IsDottedIpv4(c.text), c.accepted);
    const auto urlHost = ulvek::FtpUrlHost(c.text);
    // The URL host exists exactly when the address is accepted, and is then the same text,
    // unchanged.
    EXPECT_EQ(urlHost.has_value(), c.accepted);
    if (urlHost) {
      EXPECT_EQ(*urlHost, c.text);
    }
  }
}

TEST(UpgradeOptions, ActivationTimeMustBeARealDateAndTime) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The calendar counts, not just the shape: February 29 passes in 2024 but not in 2023, and April
  // 31 fails. The shape is fixed too, so a one-digit month, missing seconds or a trailing space is
  // refused.
  const Case cases[] = {
      {"2025/03/01 08:30:00", true},  {"2024/02/29 23:59:59", true},
      {"2023/02/29 12:00:00", false}, {"2025/13/01 12:00:00", false},
      {"2025/04/31 12:00:00", false}, {"2025/03/01 24:00:00", false},
      {"2025/03/01 08:60:00", false}, {"2025/3/01 08:30:00", false},
      {"2025-03-01 08:30:00", false}, {"2025/03/01T08:30:00", false},
      {"2025/03/01 08:30", false},    {"2025/03/01 08:30:00 ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsActivationTime(c.text), c.valid) << c.text;
  }
}

TEST(UpgradeOptions, DoubleDashEndsTheOptions) {
  // Nothing after "--" is read as an option, so it must be an address.
  const ParsedUpgradeOptions parsed = ParseUpgradeOptions(Split("--user 1 --package p -- --json"));
  EXPECT_FALSE(parsed.ok());
  // The quotes are part of the search: the message must cite the word as the text of a dispenser.
  // Read as an option, --json would have been accepted and the complaint would be about a missing
  // dispenser.
  EXPECT_NE(parsed.error.find("\"--json\""), std::string::npos) << parsed.error;
}

TEST(ExitCodes, SeveralDispensersReportTheFirstFailureInCommandLineOrder) {
  using enum ExitCode;
  EXPECT_EQ(CombineExitCodes(std::vector{kSuccess, kSuccess}), kSuccess);
  // The result is the first code that is not a success: kSuccess is passed over, kTimedOut is
  // taken, and the later kLoginRefused no longer changes it.
  EXPECT_EQ(CombineExitCodes(std::vector{kSuccess, kTimedOut, kLoginRefused}), kTimedOut);
}

}  // namespace
}  // namespace ulvek::cli
