#pragma once

#include <filesystem>
#include <string_view>

// What the programs need from the process they run in: where the executable lies, private
// scratch folders, and a way to hear that the user asked them to stop.
namespace ulvek::platform {

// The running program's executable; empty when the system does not say.
std::filesystem::path RunningExecutable();

// A new folder in the system's temporary folder, named `prefix` and a random part, that only this
// user can read; empty when none could be made.
std::filesystem::path MakePrivateTempFolder(std::string_view prefix);

// Calls `handler` (which may only set a flag) when the user interrupts the program or the system
// asks it to end: SIGINT and SIGTERM on POSIX, Ctrl+C and Ctrl+Break on Windows.
void OnStopRequest(void (*handler)(int));

}  // namespace ulvek::platform
