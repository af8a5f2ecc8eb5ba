/*
 * Turns stored history codes and write notices into text in the chosen language. Results and front
 * ends go through small tables of code and text here, steps and outcomes through the lookups of
 * the session steps, and a code without a match comes back unchanged. NoticeLine joins fixed
 * fragments with the path, the reason and the count of lost writes, so the order of joining is
 * what makes the sentence. Nothing is kept between calls.
 */
#include "history/history_texts.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "session/session_steps.h"

namespace ulvek::history::texts {
namespace {

std::string Say(const Text& text, Language language) { return std::string(Pick(text, language)); }

template <std::size_t N>
std::string Lookup(const std::array<std::pair<std::string_view, Text>, N>& table, Language language,
                   const std::string& code) {
  for (const auto& [key, text] : table) {
    if (key == code) return Say(text, language);
  }
  return code;
}

// Serves results and their details alike. The keys need history:: because texts has constants of
// the same names: a bare kTimedOut here would be the printable text, not the stored code. A new
// row also needs the size 7 raised.
constexpr std::array<std::pair<std::string_view, Text>, 7> kResults{{
    {history::kSucceeded, kResultSucceeded},
    {history::kFailed, kResultFailed},
    {history::kUnfinished, kResultUnfinished},
    {history::kResetPending, kResetPending},
    {history::kTimedOut, kTimedOut},
    {history::kInterrupted, kInterrupted},
    {history::kNoTransferFolder, kNoTransferFolder},
}};

// A result's detail: one of the codes above, or the name of the step that failed.
std::string DetailLabel(Language language, const std::string& detail) {
  // Lookup does not fit here: it returns the code itself on a miss, while a miss here still has to
  // be tried as a step name.
  for (const auto& [key, text] : kResults) {
    if (key == detail) return Say(text, language);
  }
  return StepLabel(language, detail);
}

// Puts the raw cause in brackets after the words for the trouble: kLocked with "busy" gives "the
// database is locked by another program (busy)". kOther has no words, so the cause stands alone,
// and the reason is empty when the cause is empty too.
std::string ReasonText(Language language, Trouble trouble, const std::string& why) {
  std::string reason;
  switch (trouble) {
    case Trouble::kLocked:
      reason = Say(kLocked, language);
      break;
    case Trouble::kReadOnly:
      reason = Say(kReadOnly, language);
      break;
    case Trouble::kDamaged:
      reason = Say(kDamaged, language);
      break;
    case Trouble::kNewer:
      reason = Say(kNewer, language);
      break;
    case Trouble::kOther:
      break;
  }
  if (!why.empty()) reason += reason.empty() ? why : " (" + why + ")";
  return reason;
}

std::string LostText(Language language, std::size_t unwritten) {
  return Say(kLostPrefix, language) + std::to_string(unwritten) + Say(kLostSuffix, language);
}

}  // namespace

std::string NoticeLine(Language language, const std::string& path, const HistoryNotice& notice) {
  const std::string reason = ReasonText(language, notice.trouble, notice.why);
  switch (notice.kind) {
    case HistoryNotice::Kind::kHeld:
      return Say(kHeldPrefix, language) + path + Say(kCannotWriteMiddle, language) + reason +
             Say(kHeldSuffix, language);
    case HistoryNotice::Kind::kCaughtUp:
      return Say(kCaughtUpPrefix, language) + path + Say(kCaughtUpSuffix, language);
    case HistoryNotice::Kind::kIncomplete:
      return Say(kCannotWritePrefix, language) + path + Say(kCannotWriteMiddle, language) + reason +
             LostText(language, notice.unwritten) + Say(kIncompleteSuffix, language);
    case HistoryNotice::Kind::kStopped:
      // Built after the switch, so the function returns a line on every path.
      break;
  }
  // The loss is mentioned only when writes were waiting: with 3 unwritten, "; 3 entries that
  // waited for it are lost" goes in before the suffix.
  return Say(kCannotWritePrefix, language) + path + Say(kCannotWriteMiddle, language) + reason +
         (notice.unwritten > 0 ? LostText(language, notice.unwritten) : std::string()) +
         Say(kCannotWriteSuffix, language);
}

std::string FrontEndLabel(Language language, const std::string& frontEnd) {
  static constexpr std::array<std::pair<std::string_view, Text>, 3> kFrontEnds{{
      {"dialog", kFrontEndDialog},
      {"command-line", kFrontEndCommandLine},
      {"station-window", kFrontEndStationWindow},
  }};
  return Lookup(kFrontEnds, language, frontEnd);
}

std::string StepLabel(Language language, const std::string& step) {
  const std::optional<StepWords> words = FindStepNamed(step);
  return words ? Say(words->label, language) : step;
}

std::string OutcomeLabel(Language language, const std::string& outcome) {
  const std::optional<OutcomeWords> words = FindOutcomeNamed(outcome);
  return words ? Say(words->label, language) : outcome;
}

std::string ResultLabel(Language language, const std::string& result, const std::string& detail) {
  std::string label = Lookup(kResults, language, result);
  if (!detail.empty()) {
    const std::string what = DetailLabel(language, detail);
    // Chinese takes full-width brackets without a space; English gives, for example, "failed
    // (timed out)".
    label += language == kEnglish ? " (" + what + ")" : "（" + what + "）";
  }
  return label;
}

}  // namespace ulvek::history::texts
