#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ulvek::cli {

// One argument of a command line as the option reader sees it.
struct CommandLineArgument {
  // An option starts with "-" and is more than "-" alone; everything else is an operand.
  bool isOption = false;
  // An option's name: its text up to the first "=" ("--port" of "--port=21"). An operand's whole
  // text.
  std::string name;
  // The text after the first "=" of an option, when it has one ("--port=" gives an empty value).
  std::optional<std::string> attachedValue;
};

// Reads the arguments of a command line in order, for "ulvek-upgrade" and its "history" and
// "report" commands alike: options as "--name=value" or "--name value", flags, and operands.
class OptionReader {
 public:
  // Starts at args[first]. With `doubleDashEndsOptions`, "--" is skipped and every argument after
  // it is an operand, even one that starts with "-".
  OptionReader(const std::vector<std::string>& args, std::size_t first, bool doubleDashEndsOptions);

  // The next argument; false when none is left.
  bool Next(CommandLineArgument& next);

  // The value of the option `option` that Next returned: its attached value, else the next
  // argument, which is then used up. Empty when the command line ends first.
  std::optional<std::string> ValueOf(const CommandLineArgument& option);

 private:
  const std::vector<std::string>& args_;
  std::size_t next_;
  bool doubleDashEndsOptions_;
  bool optionsEnded_ = false;
};

// The error text for an option whose value is missing: "--port needs a value".
std::string MissingValueError(const std::string& name);

}  // namespace ulvek::cli
