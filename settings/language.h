#pragma once

#include <string_view>

namespace ulvek {

// The interface language. conn.ini and the command line store it as its number.
enum class Language { kChinese = 0, kEnglish = 1 };
inline constexpr Language kChinese = Language::kChinese;
inline constexpr Language kEnglish = Language::kEnglish;

// The language a stored number names: English for 1, Chinese for anything else.
constexpr Language LanguageOfNumber(long long number) { return number == 1 ? kEnglish : kChinese; }
constexpr int LanguageNumber(Language language) { return static_cast<int>(language); }

// Every text the tool shows or logs exists in both languages side by side, so a missing
// translation is visible where the text is defined.
struct Text {
  std::string_view zh;
  std::string_view en;
};

// The form of `text` for `language`.
constexpr std::string_view Pick(const Text& text, Language language) {
  return language == kEnglish ? text.en : text.zh;
}

}  // namespace ulvek

// The dialogs' interface language, set by the login dialog and fixed from then on. Only the
// programs with dialogs read it, to hand it on; the core takes the language as a parameter.
extern ulvek::Language g_language;
