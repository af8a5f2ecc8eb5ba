#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The programs keep text as UTF-8. Some bytes belong to the system's own code page instead: on
// Windows, conn.ini's values, the dynamic password's bytes and the names the dispenser's FTP
// server is given are in the ANSI code page, as the tool has always written them. Elsewhere the
// system's text is UTF-8 and these conversions change nothing.
namespace ulvek::platform {

// `utf8` in the system's code page; nothing when a character has no form there (or the text is
// not UTF-8), since a replacement character would change what is stored or sent.
std::optional<std::string> ToSystemCodePage(std::string_view utf8);

// Bytes in the system's code page as UTF-8; bytes that form no character become U+FFFD.
std::string FromSystemCodePage(std::string_view bytes);

// The program's command-line arguments as UTF-8, the program's name first (Windows hands `main`
// the arguments in the ANSI code page, which cannot spell every file name).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Text written to the console shows as UTF-8 for the program's lifetime (on Windows, where a
// console reads its output in its own code page). Output to files and pipes is UTF-8 anyway.
void ShowUtf8OnConsole();

}  // namespace ulvek::platform
