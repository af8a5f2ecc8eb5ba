#pragma once

#include <string>

// Who uses this computer.
namespace ulvek::platform {

// The name of the account signed in to the computer that runs the program (the Windows user name,
// or the POSIX login name), as UTF-8; empty when the system cannot tell.
std::string SignedInUserName();

}  // namespace ulvek::platform
