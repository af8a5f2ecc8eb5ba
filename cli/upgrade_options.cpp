/*
 * Turns the arguments of an upgrade run into an UpgradeOptions, or into the text of the first
 * error met. ParseUpgradeOptions walks the arguments once and sorts each into a dispenser, a flag
 * or an option with a value; the helpers check it and store it in the one options object they
 * share. Rules that span several arguments wait until the walk is over, so the order on the
 * command line does not matter to them. In these helpers an empty string means success, and the
 * caller must look at ok() before using the options, which may be half filled after an error.
 */
#include "cli/upgrade_options.h"

#include <limits>
#include <set>
#include <string_view>

#include "cli/option_reader.h"
#include "ftp/ftp_names.h"
#include "session/dispenser_type.h"

namespace ulvek::cli {
namespace {

// Parses a decimal number within [minimum, maximum].
std::optional<long long> ParseNumber(std::string_view text, long long minimum, long long maximum) {
  // An empty optional covers both text that is no number and a number out of range, so callers
  // give one message for the two cases.
  return station::ParseDecimal(text, minimum, maximum);
}

// Options that take a value, and options that do not.
const std::set<std::string_view, std::less<>> kValueOptions = {
    "--user",     "--package", "--type",        "--port",   "--activate-at",
    "--language", "--timeout", "--poll-period", "--deploy", "--station",
};
// ParseUpgradeOptions accepts a name because it stands in one of these sets, while ApplyFlag and
// ApplyValue decide what it does. A new name needs an entry in both places: listed only here, it
// would be accepted and have no effect.
const std::set<std::string_view, std::less<>> kFlagOptions = {
    "--password-stdin", "--dynamic-password", "--manual-reset", "--reset-only", "--json",
    "--help",           "--version",
};

// Stores a value only after its check has passed and returns the error text otherwise. A repeated
// option overwrites the earlier value, so "--timeout 60 --timeout 90" leaves 90, but a bad first
// value ends the parse before the second is read.
std::string ApplyValue(UpgradeOptions& options, std::string_view name, const std::string& value) {
  if (name == "--user") {
    // Refusing an empty name here lets CheckCombination read an empty operatorUser as "not given".
    if (value.empty()) return "--user needs a user name";
    options.operatorUser = value;
  } else if (name == "--package") {
    if (!IsBarePackageName(value)) {
      return "--package takes the name of an entry of ./download/, without a folder";
    }
    options.packageName = value;
  } else if (name == "--type") {
    // The upper bound is left wide open because IsDispenserTypeIndex decides the range; both kinds
    // of failure end in the same message.
    const auto type = ParseNumber(value, 0, std::numeric_limits<long long>::max());
    if (!type || !IsDispenserTypeIndex(*type)) return "--type takes a dispenser type from 0 to 4";
    options.typeIndex = static_cast<int>(*type);
  } else if (name == "--port") {
    if (!IsPortNumber(value)) return "--port: " + PortRefused(value);
    options.portText = value;
  } else if (name == "--activate-at") {
    // The time stays text in this fixed form: RunUpgradeProgram later compares it as a string with
    // the current time, which works only while both are written alike.
    if (!IsActivationTime(value)) {
      return "--activate-at takes a local date and time as \"yyyy/MM/dd HH:mm:ss\"";
    }
    options.activationTime = value;
  } else if (name == "--language") {
    if (value == "zh") {
      options.language = kChinese;
    } else if (value == "en") {
      options.language = kEnglish;
    } else {
      return "--language takes zh or en";
    }
  } else if (name == "--timeout") {
    // The upper limit is one day: 24 * 3600 = 86400 seconds.
    const auto seconds = ParseNumber(value, 1, 86400);
    if (!seconds) return "--timeout takes a number of seconds from 1 to 86400";
    options.timeout = std::chrono::seconds(*seconds);
  } else if (name == "--poll-period") {
    const auto period = ParseNumber(value, 10, 600000);
    if (!period) return "--poll-period takes a number of milliseconds from 10 to 600000";
    options.pollPeriod = std::chrono::milliseconds(*period);
  } else if (name == "--deploy") {
    // Without this test an empty argument would be stored as a path that is present but empty, and
    // the default deployment file would no longer be used.
    if (value.empty()) return "--deploy needs a file name";
    options.deployPath = value;
  } else if (name == "--station") {
    if (value.empty()) return "--station needs a file name";
    options.stationFile = value;
  }
  return {};
}

// Flags can only be switched on, so repeating one changes nothing.
void ApplyFlag(UpgradeOptions& options, std::string_view name) {
  if (name == "--password-stdin") options.passwordFromStdin = true;
  if (name == "--dynamic-password") options.useDynamicPassword = true;
  if (name == "--manual-reset") options.manualReset = true;
  if (name == "--reset-only") options.resetOnly = true;
  if (name == "--json") options.json = true;
  if (name == "--help") options.help = true;
  if (name == "--version") options.version = true;
}

// Splits "HOST:2121" at the first colon into address and port. The dispenser is added only when
// both parts pass, so a refused argument leaves the list as it was.
std::string AddDispenser(UpgradeOptions& options, const std::string& argument) {
  DispenserAddress address;
  const std::size_t colon = argument.find(':');
  // Without a colon the position is npos, and substr then takes the whole argument as the address.
  address.ip = argument.substr(0, colon);
  if (colon != std::string::npos) {
    // The port is tested before the address, so when both are wrong the message speaks of the
    // port. With no colon portText stays empty, which later selects the default port.
    address.portText = argument.substr(colon + 1);
    if (!IsPortNumber(address.portText)) {
      return "dispenser \"" + argument + "\": " + PortRefused(address.portText);
    }
  }
  if (!IsDottedIpv4(address.ip)) {
    return "dispenser \"" + argument + "\": give a dotted IPv4 address" +
           (ulvek::HasLeadingZeros(address.ip) ? " without leading zeros" : "") +
           ", optionally with :PORT";
  }
  options.dispensers.push_back(std::move(address));
  return {};
}

// Checks that need all arguments.
std::string CheckCombination(const UpgradeOptions& options) {
  // Help and version need no dispenser or user. Errors found during the walk still win: "--help
  // --typo" reports the unknown option.
  if (options.help || options.version) return {};
  if (options.operatorUser.empty()) return "--user is required";
  // The two sources cannot be merged, because RunUpgradeProgram replaces the dispenser list with
  // that of the station file.
  if (options.stationFile && !options.dispensers.empty()) {
    return "--station names the dispensers: leave them off the command line";
  }
  if (options.dispensers.empty() && !options.stationFile) {
    return "name at least one dispenser (IP or IP:PORT), or give --station FILE";
  }
  // A reset alone sends no package, so options that only shape an upgrade are refused here instead
  // of being ignored.
  if (options.resetOnly) {
    if (!options.packageName.empty()) return "--reset-only sends no version: leave out --package";
    if (options.activationTime) return "--reset-only does not activate: leave out --activate-at";
    if (options.manualReset) return "--reset-only and --manual-reset exclude each other";
  } else if (options.packageName.empty()) {
    // IsBarePackageName refuses an empty name, so an empty packageName here can only mean that
    // --package was not given.
    return "--package is required (or --reset-only)";
  }
  return {};
}

}  // namespace

// The name is later appended to the download folder, so it must not lead out of it. "." and ".."
// contain no separator and need their own test.
bool IsBarePackageName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Both separators are refused on every platform. The cast matters where char is signed: the
    // UTF-8 byte 0xE4 would be -28 there, below 0x20, and names with Chinese characters would be
    // refused as if they held control characters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

ParsedUpgradeOptions ParseUpgradeOptions(const std::vector<std::string>& args) {
  ParsedUpgradeOptions parsed;
  // An alias into the result, so whatever was stored before an early return is returned along with
  // the error.
  UpgradeOptions& options = parsed.options;
  OptionReader reader(args, 0, true);
  CommandLineArgument argument;
  while (reader.Next(argument)) {
    if (!argument.isOption) {
      parsed.error = AddDispenser(options, argument.name);
      if (!parsed.ok()) return parsed;
      continue;
    }
    const std::string& name = argument.name;
    // These names are in neither set and would fail below as unknown options; the test comes first
    // to point to the accepted ways instead. The message does not repeat the value that was typed.
    if (name == "--password" || name == "--dynamic-password-value") {
      parsed.error =
          "passwords are never taken from the command line: type them at the prompt "
          "or pipe them with --password-stdin";
      return parsed;
    }
    if (kFlagOptions.contains(name)) {
      // A flag written with a value, such as "--json=1", is an error, so "--json=0" cannot be
      // mistaken for switching it off.
      if (argument.attachedValue) {
        parsed.error = name + " takes no value";
        return parsed;
      }
      ApplyFlag(options, name);
      continue;
    }
    if (!kValueOptions.contains(name)) {
      parsed.error = "unknown option " + name + " (see --help)";
      return parsed;
    }
    // The value is asked for only once the name is known to take one, so an unknown option is
    // reported as such and not as one lacking its value.
    const std::optional<std::string> value = reader.ValueOf(argument);
    if (!value) {
      parsed.error = MissingValueError(name);
      return parsed;
    }
    parsed.error = ApplyValue(options, name, *value);
    if (!parsed.ok()) return parsed;
  }
  // Runs after the last argument, since "--reset-only" may stand before or after the "--package"
  // it excludes.
  parsed.error = CheckCombination(options);
  return parsed;
}

std::string UpgradeHelpText(const std::filesystem::path& defaultDeployPath) {
  // The text is two raw strings with the deployment path joined in between. A closing parenthesis
  // directly followed by a double quote would end a raw string early. Defaults such as 600 seconds
  // and 2000 ms are typed out here and have to be kept in step with the initial values in
  // UpgradeOptions.
  return R"(Usage: ulvek-upgrade --user NAME --package NAME [options] DISPENSER...
       ulvek-upgrade --user NAME --reset-only [options] DISPENSER...
       ulvek-upgrade --user NAME --package NAME --station FILE [options]
       ulvek-upgrade history [filters] [--json | --csv]
       ulvek-upgrade report ID [--visit] -o FILE.html

Upgrades the control software of fuel dispensers over the station's LAN, as the
dialog does: connect, send the version, activate, follow the dispenser's replies,
reset, and report. Several dispensers are upgraded at once; every output line
starts with the dispenser's address, e.g. "[127.0.0.1:2121] ...".

DISPENSER is a dotted IPv4 address (four numbers from 0 to 255, without leading
zeros), optionally with ":PORT" (1 to 65535).

The operator password is asked on the terminal without echo, or read as one line
from standard input with --password-stdin. With --dynamic-password the dynamic
password is read the same way, after the operator password. Passwords are never
taken from the command line.

Options:
  --user NAME           operator user name (required)
  --password-stdin      read the password(s) from standard input, one per line
  --package NAME        the package to send: an entry of ./download/
                        (required unless --reset-only)
  --type N              dispenser type 0-4 (default: conn.ini [Server] type, else 0)
  --port N              FTP port (1-65535) of dispensers given without one
                        (default: conn.ini [Server] port, else 21)
  --dynamic-password    log in with the operator's dynamic password
  --activate-at "yyyy/MM/dd HH:mm:ss"
                        activate at that local time (default: immediately);
                        a time already past is warned of
  --manual-reset        stop after a successful upgrade result; reset the
                        dispenser later with --reset-only
  --reset-only          only send the reset command and follow its reply
  --language zh|en      language of the log (default: conn.ini [Language]
                        LanguageType, else zh)
  --timeout SECONDS     time limit for the whole run (default 600)
  --poll-period MS      how often the dispenser's replies are looked for
                        (default 2000)
  --station FILE        upgrade the dispensers of a station file (INI): one
                        section per dispenser, named as the station names it,
                        with address, port (default 21), type (0-4), and
                        optionally activate_at ("yyyy/MM/dd HH:mm:ss") and
                        reset (auto or manual); the options above apply where
                        a section says nothing. The whole file is checked
                        before anything is sent.
  --deploy FILE         deployment settings (default: )" +
         defaultDeployPath.string() + R"()
  --json                print one JSON object per line for every event (log
                        line, message, progress, stage change, step outcome,
                        waiting status, warning, result) instead of text

On a terminal, what each dispenser waits for and since when is shown as a live
status line below the log. conn.ini is written only where an option sets a value:
the first dispenser's address and port, "type" with --type, "activatetype" with
--activate-at, "resettype" with --manual-reset.
  --help                show this text
  --version             show the program's version

Files: ./conn.ini (settings shared with the dialog), ./download/ (packages),
./service-history.db (every upgrade attempt, read with 'ulvek-upgrade history
--help'), all in the working folder. The unpacker (rar.sh and 7z/; rar.bat and
7z\ on Windows) and deploy.ini are taken from beside the program, or else from
the working folder.

Exit status:
  0    every dispenser reported success of the last step asked for (the reset
       reply; the upgrade result with --manual-reset)
  1    local problem (deployment settings unreadable, no private folder, ...)
  2    bad usage
  3    login refused: the operator account, or the dispenser refused the
       FTP account
  4    connect failed, or the dispenser's transfer folder was not found
  5    send failed: the version or a command file could not be uploaded
  6    the dispenser refused a step: a reply not "ACK", not fetched or unreadable
       (a refused activation reply still lets the run go on to the upgrade
       result and the reset, as the dialog does)
  7    timed out
  130  interrupted (SIGINT)
  143  terminated (SIGTERM)
With several dispensers the status is that of the first one (in command-line
order) that did not succeed.
)";
}

}  // namespace ulvek::cli
