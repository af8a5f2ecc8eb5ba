// ulvek-upgrade --station: a whole station's dispensers of mixed types in one run, against
// simulated dispensers on 127.0.0.1, and station files refused before anything is sent.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/upgrade_work_folder.h"

namespace ulvek::testing {
namespace {

namespace fs = std::filesystem;

// Options other than the type keep their defaults; a test that needs more, such as a refused
// login, changes the returned copy.
SimulatorOptions OfType(int type) {
  SimulatorOptions options;
  options.type = type;
  return options;
}

// GoogleTest builds a new fixture object for each test, so the tests do not share a folder_.
class StationRunTest : public ::testing::Test {
 protected:
  fs::path WriteStation(const std::string& text) {
    fs::path path = folder_.path() / "north-station.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed to a run. A second call replaces the text, which lets one test try many
    // station files. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ChildResult RunStation(const fs::path& station, const std::vector<std::string>& extra = {}) {
    // The password goes in through standard input to match --password-stdin. No dispenser address
    // is given here, because the station file supplies them.
    std::vector<std::string> args = {"--user",
                                     folder_.operatorUser(),
                                     "--password-stdin",
                                     "--package",
                                     UpgradeWorkFolder::kPackage,
                                     "--language",
                                     "en",
                                     "--station",
                                     station.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return folder_.Run(args, folder_.PasswordInput());
  }

  UpgradeWorkFolder folder_;
};

TEST_F(StationRunTest, MixedTypesGetTheirOwnAccountsAndResetCommandsInOneRun) {
  SimulatedDispenser oldEdition(OfType(0));
  SimulatedDispenser newEdition(OfType(1));
  SimulatedDispenser late(OfType(4));
  const std::string port0 = std::to_string(oldEdition.port());
  const std::string port1 = std::to_string(newEdition.port());
  const std::string port4 = std::to_string(late.port());
  // Each section leads to a different command list below: Pump 1 is reset by the run, Pump 2 is
  // left alone because of "reset = manual", and Pump 3 gets an activation time and so an
  // ActivateSwUpdate in place of a Reset. Pump 3 also leaves out the spaces around "=".
  const fs::path station = WriteStation(
      "; north station, three dispensers\n"
      "[Pump 1]\naddress = 127.0.0.1\nport = " +
      port0 +
      "\ntype = 0\n\n"
      "[Pump 2]\naddress = 127.0.0.1\nport = " +
      port1 +
      "\ntype = 1\nreset = manual\n\n"
      "[Pump 3]\naddress=127.0.0.1\nport=" +
      port4 +
      "\ntype=4\n"
      "activate_at = 2030/01/02 03:04:05\n");
  // The unpacker notes each of its runs: the three dispensers share one unpacked package.
  const fs::path unpacks = folder_.path() / "unpacks.log";
  {
    std::ifstream in(folder_.path() / "rar.sh");
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The echo goes in after the script's first line, so that line stays first. The script has
    // been read completely before the same file is truncated and written back. Appending with ">>"
    // leaves one line in the log for each run of the unpacker.
    script.insert(script.find('\n') + 1, "echo unpacked >> '" + unpacks.string() + "'\n");
    std::ofstream(folder_.path() / "rar.sh", std::ios::trunc) << script;
  }
  const ChildResult run = RunStation(station);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  // The run remembers no dispenser as the dialog's last one: a station has many.
  EXPECT_FALSE(fs::exists(folder_.path() / "conn.ini"));
  std::ifstream log(unpacks);
  const std::string unpacked((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
  // One line means one unpacking; unpacking once per dispenser would leave three.
  EXPECT_EQ(unpacked, "unpacked\n");
  // Progress lines carry the section's name with the address and port, which tells the dispensers
  // of one run apart.
  EXPECT_NE(run.out.find("[Pump 2 127.0.0.1:" + port1 +
                         "] Done: the dispenser was upgraded; "
                         "reset it later with --reset-only"),
            std::string::npos)
      << run.out;

  struct Expected {
    const SimulatedDispenser* dispenser;
    const char* user;
    const char* password;
    std::vector<std::string> commands;
    const char* waitActivate;  // of SwUpdate
  };
  // The type is spelled out on each element because a range-for cannot deduce one from bare nested
  // braces.
  for (const Expected& e :
       {Expected{&oldEdition, "first", "A", {"SwUpdate", "Reset"}, "NO"},
        Expected{&newEdition, "second", "B", {"SwUpdate"}, "NO"},
        Expected{&late, "first", "C", {"SwUpdate", "ActivateSwUpdate"}, "YES"}}) {
    SCOPED_TRACE(e.user + std::string("/") + e.password);
    const auto logins = e.dispenser->eventsOfKind("login");
    // Without this check, a dispenser that saw no login would pass the loop below without a single
    // comparison.
    ASSERT_FALSE(logins.empty());
    for (const SimulatorEvent& login : logins) {
      EXPECT_EQ(login.field("user"), e.user);
      EXPECT_EQ(login.field("password"), e.password);
    }
    // The whole list is compared, so an extra, missing or reordered command fails, such as a Reset
    // sent to Pump 2.
    EXPECT_EQ(e.dispenser->commandsReceived(), e.commands);
    const auto commands = e.dispenser->eventsOfKind("command");
    // Stops the test before commands[0] is read from an empty list.
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0].field("wait_activate"), e.waitActivate);
  }

  // The history names the station and its dispensers, and one visit holds all three.
  const ChildResult history = folder_.Run({"history", "--json"});
  // The station appears as its bare file name, without the folder it was read from.
  EXPECT_NE(history.out.find("\"name\":\"Pump 3\",\"station\":\"north-station.ini\""),
            std::string::npos)
      << history.out;
  EXPECT_EQ(Lines(history.out).size(), 3u);
  // The report is asked for one attempt, number 2, and --visit must bring in the other two. The
  // page is then looked for in the work folder, where the relative "visit.html" ends up.
  const ChildResult visit =
      folder_.Run({"report", "2", "--visit", "-o", "visit.html", "--language", "en"});
  ASSERT_EQ(visit.exitStatus, 0) << visit.err;
  std::ifstream page(folder_.path() / "visit.html");
  const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  for (const char* name : {"Pump 1", "Pump 2", "Pump 3", "north-station.ini"}) {
    EXPECT_NE(html.find(name), std::string::npos) << name;
  }
}

// The text of a JSON string member in one line of `history --json`; empty when absent.
std::string Member(const std::string& line, const std::string& name) {
  // The closing quote and colon are part of the key, so "package" does not match "package_sha256".
  // In {"name":"Pump 1"} the 8-character key starts at 1 and the value's closing quote is at 15,
  // giving 15 - 1 - 8 = 6 characters. The value ends at the next quote, so it must not contain an
  // escaped one.
  const std::string key = "\"" + name + "\":\"";
  const std::size_t start = line.find(key);
  if (start == std::string::npos) return {};
  const std::size_t end = line.find('"', start + key.size());
  return line.substr(start + key.size(), end - start - key.size());
}

// The history lists a station's attempts in the station file's order, and the attempt of a
// dispenser the run never got to send to still names the package meant for it, with its digest.
TEST_F(StationRunTest, TheHistoryKeepsTheStationsOrderAndThePackageOfEveryDispenser) {
  SimulatorOptions refusing = OfType(2);
  // Only the first dispenser refuses the login, so the run has a failure at the head of the
  // station's order.
  refusing.extraArgs = {"--refuse-login"};
  SimulatedDispenser first(refusing);
  SimulatedDispenser second(OfType(2));
  SimulatedDispenser third(OfType(2));
  std::string text;
  int number = 1;
  for (const SimulatedDispenser* dispenser : {&first, &second, &third}) {
    text += "[Pump " + std::to_string(number++) +
            "]\naddress = 127.0.0.1\nport = " + std::to_string(dispenser->port()) + "\ntype = 2\n";
  }
  const ChildResult run = RunStation(WriteStation(text));
  EXPECT_EQ(run.exitStatus, 3) << run.out << run.err;

  const std::vector<std::string> lines = Lines(folder_.Run({"history", "--json"}).out);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(Member(lines[i], "name"), "Pump " + std::to_string(i + 1));
    EXPECT_EQ(Member(lines[i], "package"), UpgradeWorkFolder::kPackage);
    // A SHA-256 digest is 256 bits, or 64 hexadecimal digits. Member returns an empty string for
    // an absent member, so a missing digest fails here instead of comparing equal to another
    // missing one.
    EXPECT_EQ(Member(lines[i], "package_sha256").size(), 64u);
    EXPECT_EQ(Member(lines[i], "package_sha256"), Member(lines[1], "package_sha256"));
  }
  EXPECT_EQ(Member(lines[0], "result"), "failed");
  // A refused login is recorded under the connecting step.
  EXPECT_EQ(Member(lines[0], "result_detail"), "connect");
}

TEST_F(StationRunTest, ABadStationFileIsRefusedBeforeAnythingIsSent) {
  SimulatedDispenser dispenser;
  const std::string good =
      "[Pump 1]\naddress = 127.0.0.1\nport = " + std::to_string(dispenser.port()) + "\ntype = 2\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  for (const Case& c : {
           Case{"unknown key", good + "colour = red\n", "line 5: unknown key \"colour\""},
           Case{"dispenser named twice", good + "[Pump 1]\naddress = 127.0.0.2\n",
                "line 5: dispenser \"Pump 1\" is named twice"},
           Case{"one dispenser under two names",
                good + "[Pump 9]\naddress = 127.0.0.1\nport = " + std::to_string(dispenser.port()) +
                    "\n",
                "line 5: dispenser \"Pump 9\" has the address"},
           Case{"bad address", good + "[Pump 2]\naddress = 127.0.0.300\n",
                "line 6: address must be a dotted IPv4 address"},
           Case{"no address", good + "[Pump 2]\ntype = 1\n",
                "line 5: dispenser \"Pump 2\" has no address"},
           Case{"bad type", good + "[Pump 2]\naddress = 10.0.0.1\ntype = 5\n",
                "line 7: type must be"},
           Case{"bad time",
                good + "[Pump 2]\naddress = 10.0.0.1\nactivate_at = 2030/02/30 00:00:00\n",
                "line 7: activate_at must be"},
           Case{"bad reset", good + "[Pump 2]\naddress = 10.0.0.1\nreset = later\n",
                "line 7: reset must be auto or manual"},
           Case{"key given twice", good + "type = 3\n", "line 5: key \"type\" is given twice"},
           Case{"key outside a section", "address = 10.0.0.1\n" + good,
                "line 1: a key before the first [dispenser] section"},
           Case{"no dispensers", "; nothing here\n", "names no dispenser"},
       }) {
    SCOPED_TRACE(c.name);
    const ChildResult run = RunStation(WriteStation(c.text));
    EXPECT_EQ(run.exitStatus, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The complaint goes to the error stream alone, and standard output stays empty.
    EXPECT_EQ(run.out, "");
  }
  // One check after the loop covers every case, because the simulator ran throughout and the valid
  // section points at it: a run that started on Pump 1 before finding the later fault would show
  // up as a login.
  EXPECT_TRUE(dispenser.eventsOfKind("login").empty()) << "nothing may reach a dispenser";
  EXPECT_EQ(
      folder_.Run({"--user", "x", "--package", "p", "--station", "s.ini", "127.0.0.1"}).exitStatus,
      2);
}

}  // namespace
}  // namespace ulvek::testing
