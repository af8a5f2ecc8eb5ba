#pragma once

#include <string_view>

namespace ulvek {

// Interface language: 0 = Chinese, 1 = English.
inline constexpr int kChinese = 0;
inline constexpr int kEnglish = 1;

// Every text the tool shows or logs exists in both languages side by side, so a missing
// translation is visible where the text is defined.
struct Text {
  std::string_view zh;
  std::string_view en;
};

// The form of `text` for `language` (anything but 1 is Chinese).
constexpr std::string_view Pick(const Text& text, int language) {
  return language == kEnglish ? text.en : text.zh;
}

}  // namespace ulvek

// The dialogs' interface language, set by the login dialog and fixed from then on.
// The core never reads it: its operations take the language as a parameter.
extern int g_language;
