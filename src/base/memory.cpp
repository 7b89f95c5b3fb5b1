/*
 * Trims glibc's heaps on request and does nothing with other libraries.
 */
#include "base/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessaly {

bool releaseFreedMemory() {
#if defined(__GLIBC__)
  return malloc_trim(0) != 0;
#else
  return false;
#endif
}

}  // namespace tessaly
