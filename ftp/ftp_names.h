#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvek {

// A dispenser's address as the operator gives it, in the dialog, in conn.ini or on the command
// line: four decimal numbers from 0 to 255 joined by dots, with no leading zeros ("010" is refused,
// since resolvers disagree on whether it means 10 or 8), and nothing before, between or after them
// (no blanks, no NUL, no port).
bool IsDottedIpv4(std::string_view text);

// Whether a part of dotted text starts with a zero followed by more digits ("010.0.0.1"): the
// reason such an address is refused, for the message.
bool HasLeadingZeros(std::string_view text);

// The host as it goes into an FTP URL: a dotted IPv4 address, or a plain host name (letters,
// digits, "-" and "." only, the last label holding a letter, so that no numeric shorthand such as
// "2130706433" or "0x7f.1" passes for a name). Nothing for any other text.
std::optional<std::string> FtpUrlHost(std::string_view host);

// The segments of a remote folder path with "." and empty segments dropped and ".." applied
// ("/a/./b//../c" gives "a", "c"); ".." at the root stays at the root.
std::vector<std::string> SplitFolderPath(std::string_view path);

// "/home//ulvek/./x/.." becomes "/home/ulvek": the form kept as the current folder and sent in CWD.
std::string NormalFolderPath(std::string_view absolutePath);

// An entry's full path: the folder, "/" (left out when the folder already ends with one) and the
// name.
std::string JoinRemotePath(std::string_view folder, std::string_view name);

}  // namespace ulvek
