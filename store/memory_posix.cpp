/*
 * Asks glibc to trim the heap, keeping 0 spare bytes on top.
 */
#include "store/memory.h"

#include <malloc.h>

namespace store {
void releaseFreeMemory() { malloc_trim(0); }
}  // namespace store
