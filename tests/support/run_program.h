#pragma once

#include <string>
#include <vector>

namespace ulvek::testing {

// Runs a program (argv[0] is its path; no shell) to its end and returns its exit status, or -1
// when it could not be run or did not exit normally.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace ulvek::testing
