/*
 * Walks the argument list with one position that Next and ValueOf both advance, so an option's
 * value must be fetched before the next call of Next.
 */
#include "cli/option_reader.h"

namespace ulvek::cli {

// Keeps a reference to `args`, which must outlive the reader.
OptionReader::OptionReader(const std::vector<std::string>& args, std::size_t first,
                           bool doubleDashEndsOptions)
    : args_(args), next_(first), doubleDashEndsOptions_(doubleDashEndsOptions) {}

bool OptionReader::Next(CommandLineArgument& next) {
  // Only the first "--" is skipped; a later one is an operand.
  if (next_ < args_.size() && doubleDashEndsOptions_ && !optionsEnded_ && args_[next_] == "--") {
    optionsEnded_ = true;
    ++next_;
  }
  if (next_ >= args_.size()) return false;
  const std::string& argument = args_[next_++];
  next = CommandLineArgument{};
  if (optionsEnded_ || argument.size() < 2 || argument[0] != '-') {
    next.name = argument;
    return true;
  }
  next.isOption = true;
  const std::size_t equals = argument.find('=');
  next.name = argument.substr(0, equals);
  if (equals != std::string::npos) next.attachedValue = argument.substr(equals + 1);
  return true;
}

std::optional<std::string> OptionReader::ValueOf(const CommandLineArgument& option) {
  if (option.attachedValue) return option.attachedValue;
  // Taken even if it starts with "-": "--port --user" gives the value "--user".
  if (next_ < args_.size()) return args_[next_++];
  return std::nullopt;
}

std::string MissingValueError(const std::string& name) { return name + " needs a value"; }

}  // namespace ulvek::cli
