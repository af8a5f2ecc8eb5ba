/*
 * Answers the questions the session asks about a dispenser type by looking it up in the constant
 * type list. The rules for activation, dynamic password and reset command all go through the
 * controller generation, where no type counts as the first.
 */
#include "session/dispenser_type.h"

#include <algorithm>

namespace ulvek {

std::optional<DispenserType> FindDispenserType(long long index) {
  const auto found =
      std::find_if(kDispenserTypes.begin(), kDispenserTypes.end(),
                   [index](const DispenserType& type) { return type.index == index; });
  if (found == kDispenserTypes.end()) return std::nullopt;
  return *found;
}

int StoredDispenserTypeIndex(int index) {
  // An index outside the list falls back to the first entry: both 7 and -1 give 0, while 3 stays
  // 3.
  return FindDispenserType(index).value_or(kDispenserTypes.front()).index;
}

namespace {

ControllerGeneration GenerationOf(const std::optional<DispenserType>& type) {
  return type ? type->generation : ControllerGeneration::kFirst;
}

}  // namespace

bool ConnectEnablesActivate(const std::optional<DispenserType>& type) {
  return GenerationOf(type) == ControllerGeneration::kFirst;
}

bool StaysInStartFolder(const std::optional<DispenserType>& type) {
  // Of the current list this holds for type 1; no selection gives false.
  return type && type->staysInStartFolder;
}

bool TakesDynamicPassword(const std::optional<DispenserType>& type) {
  return GenerationOf(type) == ControllerGeneration::kSecond;
}

int FirstDynamicPasswordType() {
  const auto found =
      std::find_if(kDispenserTypes.begin(), kDispenserTypes.end(),
                   [](const DispenserType& type) { return TakesDynamicPassword(type); });
  // Relies on the list holding a second-generation entry, as the result is not compared with
  // end(); today it yields 2.
  return found->index;
}

ResetCommand ResetCommandFor(const std::optional<DispenserType>& type) {
  return GenerationOf(type) == ControllerGeneration::kFirst ? ResetCommand::kReset
                                                            : ResetCommand::kActivateSwUpdate;
}

}  // namespace ulvek
