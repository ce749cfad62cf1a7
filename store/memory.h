#pragma once

// Gives freed memory back to the system after a request that held a whole
// document (tens of megabytes), which the allocator would otherwise keep.
namespace store {
void releaseFreeMemory();
}
