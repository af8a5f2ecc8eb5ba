#pragma once

#include <string>
#include <vector>

namespace ulvek::cli {

// "ulvek-upgrade history ..." and "ulvek-upgrade report ...": read the service history in the
// working folder (no login needed). `args` are the arguments after the program name, the
// command's name first. Returns the exit status.
int RunHistoryCommand(const std::vector<std::string>& args);

// True when `args` name one of these commands.
bool IsHistoryCommand(const std::vector<std::string>& args);

}  // namespace ulvek::cli
