#include "store/memory.h"

#include <malloc.h>

namespace store {
// The CRT heap decommits large free blocks itself; this folds the rest.
void releaseFreeMemory() { _heapmin(); }
}  // namespace store
