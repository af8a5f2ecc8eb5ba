// Makes the salted hash of an operator password for the deployment file. The password is read
// from the terminal without echo (asked twice), or as one line from stdin when that is not a
// terminal; it is never taken from the command line, where other users could see it.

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

void PrintUsage(std::ostream& out) {
  out << "Usage: " << kProgram << " [--iterations N]\n"
      << "\n"
      << "Reads the operator password and prints its salted hash for the password_hash key of\n"
      << "the deployment file. On a terminal the password is asked twice without echo; otherwise\n"
      << "the first line of standard input is the password.\n"
      << "\n"
      << "  --iterations N  hash iterations, " << ulvek::kMinPasswordHashIterations << " to "
      << ulvek::kMaxPasswordHashIterations << " (default " << ulvek::kDefaultPasswordHashIterations
      << ")\n"
      << "  --help          show this text\n";
}

struct Options {
  unsigned iterations = ulvek::kDefaultPasswordHashIterations;
  bool help = false;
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
    } else if (argument == "--iterations") {
      if (i + 1 == argc) {
        std::cerr << kProgram << ": --iterations needs a number\n";
        return std::nullopt;
      }
      iterationsText = argv[++i];
    } else if (argument.starts_with("--iterations=")) {
      iterationsText = argument.substr(std::string_view("--iterations=").size());
    } else if (argument.starts_with("-")) {
      // Only the option's name: a value given with "=" may be the password.
      std::cerr << kProgram << ": unknown option " << argument.substr(0, argument.find('='))
                << "\n";
      return std::nullopt;
    } else {
      // Deliberately not echoed: it may well be the password.
      std::cerr << kProgram
                << ": the password is not taken as an argument; type it when asked or give it"
                   " as a line on standard input\n";
      return std::nullopt;
    }
    if (iterationsText) {
      const std::optional<unsigned> iterations = ParseIterations(*iterationsText);
      if (!iterations) {
        std::cerr << kProgram << ": --iterations must be a number from "
                  << ulvek::kMinPasswordHashIterations << " to "
                  << ulvek::kMaxPasswordHashIterations << "\n";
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
  std::cerr << prompt << std::flush;
  std::optional<std::string> line = ReadLine();
  // The line end typed was not echoed either.
  std::cerr << "\n" << std::flush;
  return line;
}

// Returns nothing after explaining the problem on stderr.
std::optional<std::string> ReadPassword() {
  if (!ulvek::platform::IsTerminal(0)) {
    std::optional<std::string> line = ReadLine();
    if (!line) {
      std::cerr << kProgram << ": no password on standard input\n";
    }
    return line;
  }
  std::optional<std::string> first = ReadHidden("Password: ");
  if (!first) {
    std::cerr << kProgram << ": no password read\n";
    return std::nullopt;
  }
  std::optional<std::string> second = ReadHidden("Repeat password: ");
  const bool same = second && *first == *second;
  if (second) {
    Wipe(*second);
  }
  if (!same) {
    Wipe(*first);
    std::cerr << kProgram << ": the two entries differ\n";
    return std::nullopt;
  }
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) {
    std::cerr << "Try '" << kProgram << " --help'.\n";
    return 2;
  }
  if (options->help) {
    PrintUsage(std::cout);
    return 0;
  }

  std::optional<std::string> password = ReadPassword();
  if (!password) {
    return 1;
  }
  if (password->empty()) {
    std::cerr << kProgram << ": the password is empty\n";
    return 1;
  }
  const std::string encoded = ulvek::HashOperatorPassword(*password, options->iterations);
  Wipe(*password);
  if (encoded.empty()) {
    std::cerr << kProgram << ": no random salt could be made\n";
    return 1;
  }
  std::cout << encoded << "\n";
  return std::cout.flush() ? 0 : 1;
}
