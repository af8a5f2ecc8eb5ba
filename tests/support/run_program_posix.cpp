/*
 * Runs a child program through posix_spawn and waits for its exit status. Both entry points share
 * Spawn and WaitFor; the one that keeps output reads a pipe to its end between the two. A failed
 * start and an abnormal end both come out as -1.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/run_program.h"

extern char** environ;

namespace ulvek::testing {
namespace {

// Starts the program with `actions` applied in the child; -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
  // posix_spawn takes pointers to mutable characters, so they point into this copy, which must
  // outlive the call.
  std::vector<std::string> copies = argv;
  std::vector<char*> arguments;
  arguments.reserve(copies.size() + 1);
  for (std::string& argument : copies) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  pid_t child = -1;
  if (argv.empty() ||
      posix_spawn(&child, arguments[0], actions, nullptr, arguments.data(), environ) != 0) {
    return -1;
  }
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    // A signal can interrupt the wait; only then is it tried again.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
  const pid_t child = Spawn(argv, nullptr);
  return child < 0 ? -1 : WaitFor(child);
}

ProgramOutcome RunProgramKeepingOutput(const std::vector<std::string>& argv) {
  ProgramOutcome outcome;
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  const pid_t child = Spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write end must go before the reading starts, or read would never report the
  // end of the output.
  close(output[1]);
  if (child >= 0) {
    char buffer[4096];
    // The pipe is emptied before WaitFor: a child that prints more than the pipe holds would
    // block, and waiting for it first would hang both sides.
    for (;;) {
      const ssize_t got = read(output[0], buffer, sizeof buffer);
      if (got > 0) {
        outcome.output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
    outcome.exitStatus = WaitFor(child);
  }
  close(output[0]);
  return outcome;
}

}  // namespace ulvek::testing
