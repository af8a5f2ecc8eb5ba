#include <process.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/server_broker_client.h"

namespace ulvek::testing {
namespace {

// One argument as the runtime's command-line parser reads it back: in quotes, with backslashes
// before a quote (and before the closing quote) doubled.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring Wide(const std::string& text) {
  return std::filesystem::path(text).wstring();  // through the ANSI code page
}

// A Windows program runs here; any other (the system Python and its scripts) is a Linux program,
// which the Linux-side broker runs, since a program under Wine gets no exit status from one.
bool IsLinuxProgram(const std::string& path) {
  return !std::filesystem::path(path).extension().string().ends_with(".exe");
}

ProgramOutcome RunLinuxProgram(const std::vector<std::string>& argv) {
  const std::string answer = broker::Ask("{\"run\": " + broker::QuoteAll(argv) + "}");
  return {static_cast<int>(broker::NumberField(answer, "status").value_or(-1)),
          broker::StringField(answer, "output").value_or("")};
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  if (IsLinuxProgram(argv[0])) return RunLinuxProgram(argv).exitStatus;
  std::vector<std::wstring> quoted;
  for (const std::string& argument : argv) quoted.push_back(Quoted(Wide(argument)));
  std::vector<const wchar_t*> arguments;
  for (const std::wstring& argument : quoted) arguments.push_back(argument.c_str());
  arguments.push_back(nullptr);
  const intptr_t status = _wspawnv(_P_WAIT, Wide(argv[0]).c_str(), arguments.data());
  return status < 0 ? -1 : static_cast<int>(status);
}

// A Windows program's output is not collected: it goes where the test's own output goes.
ProgramOutcome RunProgramKeepingOutput(const std::vector<std::string>& argv) {
  if (!argv.empty() && IsLinuxProgram(argv[0])) return RunLinuxProgram(argv);
  return {RunProgram(argv), {}};
}

}  // namespace ulvek::testing
