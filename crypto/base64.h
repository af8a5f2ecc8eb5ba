#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ulvek {

// Standard alphabet (RFC 4648) with "=" padding and no line breaks.
std::string Base64Encode(const uint8_t* bytes, size_t length);

// Decodes up to the end, the first "=" or the first character outside the alphabet, whichever
// comes first; what follows is ignored. A lone leftover character gives no byte. The result may
// hold any byte, zero included.
std::string Base64Decode(std::string_view text);

}  // namespace ulvek
