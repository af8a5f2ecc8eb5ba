/*
 * Asks glibc to return free heap memory; does nothing with other C libraries.
 */
#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ulvek::platform {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace ulvek::platform
