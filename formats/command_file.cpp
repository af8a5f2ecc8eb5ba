#include "formats/command_file.h"

#include <algorithm>
#include <initializer_list>

namespace ulvek {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The dispenser reads the file line by line: CR LF between lines, nothing after the last one.
std::string JoinLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty()) text += kLineEnd;
    text += line;
  }
  return text;
}

// A slice of the activation-time text that never reaches past its end, so a short text yields
// what it has instead of garbage.
std::string_view Slice(std::string_view text, std::size_t offset, std::size_t length) {
  if (offset >= text.size()) return {};
  return text.substr(offset, std::min(length, text.size() - offset));
}

std::string BuildUpdateCommand(std::string_view name, bool waitActivate, std::string_view time,
                               std::string_view date) {
  const std::string commandLine = "<command name=\"" + std::string(name) + "\">";
  const std::string waitLine =
      "<wait_activate>" + std::string(waitActivate ? "YES" : "NO") + "</wait_activate>";
  const std::string timeLine = "<time>" + std::string(time) + "</time>";
  const std::string dateLine = "<date>" + std::string(date) + "</date>";
  // The time line comes before the date line; the dispenser expects this order.
  return JoinLines({kDeclaration, commandLine, "<data>", waitLine, "<activation>", timeLine,
                    dateLine, "</activation>", "</data>", "</command>"});
}

}  // namespace

std::string BuildSwUpdateCommand(bool waitActivate, std::string_view dateTimeText) {
  return BuildUpdateCommand("SwUpdate", waitActivate, Slice(dateTimeText, 11, 8),
                            Slice(dateTimeText, 0, 10));
}

std::string BuildActivateSwUpdateCommand(bool waitActivate) {
  return BuildUpdateCommand("ActivateSwUpdate", waitActivate, "00:00:00", "2001/01/01");
}

std::string BuildResetCommand() {
  return JoinLines({kDeclaration, R"(<command name="Reset">)", "</command>"});
}

std::string_view ResetCommandName(ResetCommand kind) {
  return kind == ResetCommand::kReset ? "Reset" : "ActivateSwUpdate";
}

std::string BuildResetCommandOfKind(ResetCommand kind, bool waitActivate) {
  if (kind == ResetCommand::kReset) return BuildResetCommand();
  return BuildActivateSwUpdateCommand(waitActivate);
}

}  // namespace ulvek
