#include "cli/option_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ulvek::cli {
namespace {

// Reads the whole command line; an option named in `valued` takes its value with ValueOf. Each
// argument is written as "option NAME", "option NAME=VALUE", "operand TEXT" or "missing NAME".
std::vector<std::string> Read(const std::vector<std::string>& args, bool doubleDashEndsOptions,
                              const std::vector<std::string>& valued = {}) {
  OptionReader reader(args, 1, doubleDashEndsOptions);
  std::vector<std::string> seen;
  CommandLineArgument argument;
  while (reader.Next(argument)) {
    if (!argument.isOption) {
      seen.push_back("operand " + argument.name);
      continue;
    }
    bool takesValue = false;
    for (const std::string& name : valued) takesValue |= name == argument.name;
    if (!takesValue) {
      seen.push_back("option " + argument.name +
                     (argument.attachedValue ? "=" + *argument.attachedValue : ""));
      continue;
    }
    const auto value = reader.ValueOf(argument);
    seen.push_back(value ? "option " + argument.name + "=" + *value : "missing " + argument.name);
  }
  return seen;
}

TEST(OptionReader, ReadsOptionsValuesAndOperandsInOrder) {
  struct Case {
    std::vector<std::string> args;  // args[0] is the command, never read
    bool doubleDashEndsOptions;
    std::vector<std::string> seen;
  };
  const std::vector<std::string> valued = {"--port", "-o"};
  const Case cases[] = {
      // A value attached or in the next argument, which is then used up.
      {{"x", "--port=21", "--port", "2121", "10.0.0.1"},
       true,
       {"option --port=21", "option --port=2121", "operand 10.0.0.1"}},
      // Only the first "=" divides; an empty value is a value.
      {{"x", "--since=a=b", "--port="}, true, {"option --since=a=b", "option --port="}},
      // The next argument is the value even when it looks like an option.
      {{"x", "-o", "--json", "--json"}, true, {"option -o=--json", "option --json"}},
      // A value at the very end is missing.
      {{"x", "--json", "--port"}, true, {"option --json", "missing --port"}},
      // "-" alone is an operand.
      {{"x", "-", "-o", "-"}, true, {"operand -", "option -o=-"}},
      // "--" ends the options where asked: later arguments are operands, a second "--" too.
      {{"x", "--json", "--", "--port=1", "--"},
       true,
       {"option --json", "operand --port=1", "operand --"}},
      // Elsewhere "--" is an option like any other.
      {{"x", "--", "--json"}, false, {"option --", "option --json"}},
      {{"x"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Read(c.args, c.doubleDashEndsOptions, valued), c.seen);
  }
}

}  // namespace
}  // namespace ulvek::cli
