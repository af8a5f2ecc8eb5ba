#pragma once

#include <string>
#include <string_view>

namespace ulvek {

// The command file the tool drops on the dispenser: plain ASCII, lines joined by CR LF, no line
// end after the last line.
inline constexpr std::string_view kCommandFileName = "RCMCommand.xml";

// `SwUpdate`: install the firmware sent before, at once ("NO") or at the given time ("YES").
// `dateTimeText` is the activation-time text "yyyy/MM/dd HH:mm:ss": the date is its first 10
// characters, the time the 8 characters from offset 11 (207 bytes with "YES", 206 with "NO").
std::string BuildSwUpdateCommand(bool waitActivate, std::string_view dateTimeText);

// `ActivateSwUpdate` for second-generation dispensers: time "00:00:00", date "2001/01/01"
// (215 bytes with "YES", 214 with "NO").
std::string BuildActivateSwUpdateCommand(bool waitActivate);

// `Reset` for first-generation dispensers (74 bytes).
std::string BuildResetCommand();

// Names of the commands, as their files carry them.
inline constexpr std::string_view kSwUpdateCommandName = "SwUpdate";

// The two commands that reset a dispenser after its upgrade, one per controller generation.
enum class ResetCommand {
  kReset,             // `Reset`
  kActivateSwUpdate,  // `ActivateSwUpdate` with its fixed time and date
};
std::string_view ResetCommandName(ResetCommand kind);
// The file of a reset command; `waitActivate` is the reset mode, which only `ActivateSwUpdate`
// carries.
std::string BuildResetCommandOfKind(ResetCommand kind, bool waitActivate);

}  // namespace ulvek
