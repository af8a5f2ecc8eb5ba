#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "formats/command_file.h"

namespace ulvek {

// The service user a dispenser type logs in as, named as the deployment file names them.
enum class ServiceUser { kFirst, kSecond };
// Which of the deployment file's service passwords goes with it.
enum class ServicePassword { kA, kB, kC };

// The controller generations: they differ in the reset command and in when the activate command
// may go.
enum class ControllerGeneration { kFirst, kSecond };

// One entry of the dispenser type list. Everything the tool does differently for a type is here;
// no other place compares type numbers.
struct DispenserType {
  // Its place in the type list: what conn.ini, the command line's --type and a station file say.
  int index;
  ServiceUser user;
  ServicePassword password;
  ControllerGeneration generation;
  // Its controller takes the files in the folder its account starts in, so the reply monitor
  // never walks away from there (and never finds a transfer folder to enable activation by).
  bool staysInStartFolder;
};

inline constexpr std::array<DispenserType, 5> kDispenserTypes{{
    {0, ServiceUser::kFirst, ServicePassword::kA, ControllerGeneration::kFirst, false},
    // First generation, new edition.
    {1, ServiceUser::kSecond, ServicePassword::kB, ControllerGeneration::kFirst, true},
    {2, ServiceUser::kFirst, ServicePassword::kA, ControllerGeneration::kSecond, false},
    {3, ServiceUser::kFirst, ServicePassword::kB, ControllerGeneration::kSecond, false},
    {4, ServiceUser::kFirst, ServicePassword::kC, ControllerGeneration::kSecond, false},
}};

// The entry at `index` of the list; empty when the list has none there (no selection is -1).
std::optional<DispenserType> FindDispenserType(long long index);
inline bool IsDispenserTypeIndex(long long index) { return FindDispenserType(index).has_value(); }
// The index conn.ini keeps for `index`: a type without an entry in the list is kept as the first
// entry, which reads back.
int StoredDispenserTypeIndex(int index);

// The rules that depend on the type, for a type or for no type selected (empty).

// No type selected counts as the first generation.

// A first-generation controller takes the activate command right after the connect; a
// second-generation one only once the monitor has reached its transfer folder.
bool ConnectEnablesActivate(const std::optional<DispenserType>& type);
// The reply monitor stays in the folder the account starts in.
bool StaysInStartFolder(const std::optional<DispenserType>& type);
// Only the second generation takes a dynamic password.
bool TakesDynamicPassword(const std::optional<DispenserType>& type);
// The type the list moves to when the operator turns to the dynamic password with a type that
// does not take one: the first of the second generation.
int FirstDynamicPasswordType();
// `Reset` for the first generation, `ActivateSwUpdate` with its fixed time for the second.
ResetCommand ResetCommandFor(const std::optional<DispenserType>& type);

}  // namespace ulvek
