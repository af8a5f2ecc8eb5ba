#include "platform/memory.h"

namespace ulvek::platform {

// The Windows heap decommits the free pages of its own accord.
void ReturnFreedMemory() {}

}  // namespace ulvek::platform
