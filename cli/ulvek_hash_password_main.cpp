// Makes the salted hash of an operator password for the deployment file. The password is read
// from the terminal without echo (asked twice), or as one line from stdin when that is not a
// terminal; it is never taken from the command line, where other users could see it. It prints
// the whole line for the deployment file: "password_hash = <hash>".

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/password_hash.h"
#include "platform/console.h"
#include "platform/crypto_primitives.h"

namespace {

constexpr const char* kProgram = "ulvek-hash-password";

std::string Usage() {
  return std::string("Usage: ") + kProgram +
         " [--iterations N]\n"
         "\n"
         "Reads the operator password and prints the line for the deployment file,\n"
         "\"password_hash = <salted hash>\". On a terminal the password is asked twice\n"
         "without echo; otherwise the first line of standard input is the password.\n"
         "\n"
         "  --iterations N  hash iterations, " +
         std::to_string(ulvek::kMinPasswordHashIterations) + " to " +
         std::to_string(ulvek::kMaxPasswordHashIterations) + " (default " +
         std::to_string(ulvek::kDefaultPasswordHashIterations) +
         ")\n"
         "  --help          show this text\n"
         "  --version       show the program's version\n";
}

// Problems go to standard error, whole lines.
void Complain(const std::string& text) {
  ulvek::platform::WriteText(stderr, std::string(kProgram) + ": " + text + "\n");
}

struct Options {
  unsigned iterations = ulvek::kDefaultPasswordHashIterations;
  bool help = false;
  bool version = false;
};

std::optional<unsigned> ParseIterations(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value < ulvek::kMinPasswordHashIterations || value > ulvek::kMaxPasswordHashIterations) {
    return std::nullopt;
  }
  return value;
}

// Returns nothing after explaining the problem on stderr.
std::optional<Options> ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::optional<std::string_view> iterationsText;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--iterations") {
      if (i + 1 == argc) {
        Complain("--iterations needs a number");
        return std::nullopt;
      }
      iterationsText = argv[++i];
    } else if (argument.starts_with("--iterations=")) {
      iterationsText = argument.substr(std::string_view("--iterations=").size());
    } else if (argument.starts_with("-")) {
      // Only the option's name: a value given with "=" may be the password.
      Complain("unknown option " + std::string(argument.substr(0, argument.find('='))));
      return std::nullopt;
    } else {
      // Deliberately not echoed: it may well be the password.
      Complain(
          "the password is not taken as an argument; type it when asked or give it as a line "
          "on standard input");
      return std::nullopt;
    }
    if (iterationsText) {
      const std::optional<unsigned> iterations = ParseIterations(*iterationsText);
      if (!iterations) {
        Complain("--iterations must be a number from " +
                 std::to_string(ulvek::kMinPasswordHashIterations) + " to " +
                 std::to_string(ulvek::kMaxPasswordHashIterations));
        return std::nullopt;
      }
      options.iterations = *iterations;
    }
  }
  return options;
}

void Wipe(std::string& secret) {
  ulvek::platform::SecureErase(secret.data(), secret.size());
  secret.clear();
}

// One line without its line ending; nothing at end of input.
std::optional<std::string> ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line) && line.empty()) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

// Echo goes off before the prompt shows, so nothing typed in answer to it is ever echoed.
std::optional<std::string> ReadHidden(const char* prompt) {
  constexpr int kStandardInput = 0;
  ulvek::platform::EchoOff echoOff(kStandardInput);
  if (!echoOff.active()) {
    return std::nullopt;
  }
  ulvek::platform::WriteText(stderr, prompt);
  std::optional<std::string> line = ReadLine();
  // The line end typed was not echoed either.
  ulvek::platform::WriteText(stderr, "\n");
  return line;
}

// Returns nothing after explaining the problem on stderr.
std::optional<std::string> ReadPassword() {
  if (!ulvek::platform::IsTerminal(0)) {
    std::optional<std::string> line = ReadLine();
    if (!line) {
      Complain("no password on standard input");
    }
    return line;
  }
  std::optional<std::string> first = ReadHidden("Password: ");
  if (!first) {
    Complain("no password read");
    return std::nullopt;
  }
  std::optional<std::string> second = ReadHidden("Repeat password: ");
  const bool same = second && *first == *second;
  if (second) {
    Wipe(*second);
  }
  if (!same) {
    Wipe(*first);
    Complain("the two entries differ");
    return std::nullopt;
  }
  return first;
}

int Run(int argc, char** argv) {
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) {
    ulvek::platform::WriteText(stderr, std::string("Try '") + kProgram + " --help'.\n");
    return 2;
  }
  if (options->help) {
    return ulvek::platform::WriteText(stdout, Usage()) ? 0 : 1;
  }
  if (options->version) {
    return ulvek::platform::WriteText(stdout, std::string(kProgram) + " " ULVEK_VERSION "\n") ? 0
                                                                                              : 1;
  }

  std::optional<std::string> password = ReadPassword();
  if (!password) {
    return 1;
  }
  if (password->empty()) {
    Complain("the password is empty");
    return 1;
  }
  const std::string encoded = ulvek::HashOperatorPassword(*password, options->iterations);
  Wipe(*password);
  if (encoded.empty()) {
    Complain("no random salt could be made");
    return 1;
  }
  const bool written = ulvek::platform::WriteText(stdout, "password_hash = " + encoded + "\n");
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Started by a double-click, the program has a console window of its own that closes with it:
  // the hash (or what went wrong) stays readable until a key is pressed.
  const bool waitAtExit = ulvek::platform::ShouldWaitForKeyAtExit(
      ulvek::platform::ProgramsOnConsole(), ulvek::platform::IsTerminal(0));
  const int status = Run(argc, argv);
  if (waitAtExit) {
    std::fflush(stdout);
    ulvek::platform::WaitForKey("\nPress any key to close this window.\n");
  }
  return status;
}
