#pragma once

#include <string>
#include <vector>

namespace ulvek::cli {

// The whole of ulvek-upgrade: reads the command line, the settings and the passwords, checks the
// operator account, upgrades every dispenser named at once and returns the exit status.
// `args`: the arguments after the program's name, as UTF-8.
int RunUpgradeProgram(const std::vector<std::string>& args);

}  // namespace ulvek::cli
