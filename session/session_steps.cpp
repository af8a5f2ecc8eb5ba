/*
 * Finds the wording of steps and outcomes in the header's two constant tables, by enum value or by
 * machine-readable name. One linear search serves the four lookups, which differ in what a miss
 * gives: the enum lookups fall back to a row, the name lookups return empty.
 */
#include "session/session_steps.h"

#include <algorithm>

namespace ulvek {
namespace {

template <typename Table, typename Key, typename Field>
const typename Table::value_type* Find(const Table& table, const Key& key, Field field) {
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.*field == key; });
  // The pointer leads into the table itself, so WordsOf can return references that stay valid.
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

const StepWords& WordsOf(SessionStep step) {
  const StepWords* words = Find(kSessionSteps, step, &StepWords::step);
  return words != nullptr ? *words : kSessionSteps.front();
}

const OutcomeWords& WordsOf(StepOutcome outcome) {
  const OutcomeWords* words = Find(kStepOutcomes, outcome, &OutcomeWords::outcome);
  // Index 1 is the kFailed row, so an unknown outcome never reads as success.
  return words != nullptr ? *words : kStepOutcomes[1];
}

std::optional<StepWords> FindStepNamed(std::string_view name) {
  const StepWords* words = Find(kSessionSteps, name, &StepWords::name);
  if (words == nullptr) return std::nullopt;
  return *words;
}

std::optional<OutcomeWords> FindOutcomeNamed(std::string_view name) {
  const OutcomeWords* words = Find(kStepOutcomes, name, &OutcomeWords::name);
  if (words == nullptr) return std::nullopt;
  return *words;
}

// The names are literals of the tables, so they end in a NUL.
const char* StepName(SessionStep step) { return WordsOf(step).name.data(); }
const char* OutcomeName(StepOutcome outcome) { return WordsOf(outcome).name.data(); }

}  // namespace ulvek
