#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

// Runs a built program with one argument through the system's shell; its exit status and
// standard output.
std::pair<int, std::string> RunBuilt(const std::string& program, const std::string& argument) {
  std::filesystem::path path = std::filesystem::path(ULVEK_BINARY_DIR) / program;
#ifdef _WIN32
  path += ".exe";
  // cmd.exe takes off the outer pair of quotes and runs the rest.
  const std::string command = "\"\"" + path.make_preferred().string() + "\" " + argument + "\"";
  FILE* pipe = _popen(command.c_str(), "r");
#else
  const std::string command = "'" + path.string() + "' " + argument;
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return {-1, ""};
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
#ifdef _WIN32
  const int status = _pclose(pipe);
#else
  const int ended = pclose(pipe);
  const int status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
#endif
  // Text read through a pipe on Windows may carry CR LF.
  std::erase(text, '\r');
  return {status, text};
}

TEST(ProgramVersion, BothCommandLineProgramsNameTheirVersion) {
  for (const std::string program : {"ulvek-upgrade", "ulvek-hash-password"}) {
    SCOPED_TRACE(program);
    const auto [status, out] = RunBuilt(program, "--version");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, program + " " ULVEK_VERSION "\n");
  }
}

}  // namespace
