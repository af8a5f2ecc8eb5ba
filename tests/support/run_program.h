#pragma once

#include <string>
#include <vector>

namespace ulvek::testing {

// Runs a program (argv[0] is its path; no shell) to its end and returns its exit status, or -1
// when it could not be run or did not exit normally.
int RunProgram(const std::vector<std::string>& argv);

struct ProgramOutcome {
  int exitStatus = -1;  // as RunProgram returns it
  std::string output;   // standard output and error together
};

// Runs a program as RunProgram does and keeps what it printed, for a failure to show.
ProgramOutcome RunProgramKeepingOutput(const std::vector<std::string>& argv);

}  // namespace ulvek::testing
