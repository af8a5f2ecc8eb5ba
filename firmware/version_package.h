#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ulvek {

// A package of this size or more is refused (20 MiB).
inline constexpr std::uint64_t kPackageSizeLimit = 20971520;

// The one-byte key of a package: the low 8 bits of length x package factor.
std::uint8_t PackageKey(std::uint64_t packageLength, unsigned packageFactor);

// XORs every byte with `key`, in place. Scrambling and unscrambling are the same step.
void ScramblePackage(std::vector<std::uint8_t>& bytes, std::uint8_t key);

}  // namespace ulvek
