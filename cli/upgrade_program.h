#pragma once

namespace ulvek::cli {

// The whole of ulvek-upgrade: reads the command line, the settings and the passwords, checks the
// operator account, upgrades every dispenser named at once and returns the exit status.
int RunUpgradeProgram(int argc, char** argv);

}  // namespace ulvek::cli
