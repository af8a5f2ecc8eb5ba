/*
 * Hands the UTF-8 arguments, without the leading program name, to RunUpgradeProgram and exits with
 * its status.
 */
#include <string>
#include <vector>

#include "cli/upgrade_program.h"
#include "platform/system_text.h"

int main(int argc, char** argv) {
  ulvek::platform::ShowUtf8OnConsole();
  std::vector<std::string> args = ulvek::platform::Utf8Arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  return ulvek::cli::RunUpgradeProgram(args);
}
