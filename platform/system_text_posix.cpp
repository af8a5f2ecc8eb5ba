/*
 * The system's text is already UTF-8 here, so both conversions copy the bytes unchecked and
 * malformed text passes through unchanged.
 */
#include "platform/system_text.h"

namespace ulvek::platform {

std::optional<std::string> ToSystemCodePage(std::string_view utf8) { return std::string(utf8); }

std::string FromSystemCodePage(std::string_view bytes) { return std::string(bytes); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void ShowUtf8OnConsole() {}

}  // namespace ulvek::platform
