#include "forms/clickout.h"

// No mouse hook on this system.
namespace clickout {
void installClickOutHook() {}
void removeClickOutHook() {}
}  // namespace clickout
