#include "forms/placement.h"

// No window forms on this system: the browser keeps the place it opened at.
namespace placement {
void prePlaceStartup() {}
void waitStartupMode() {}
}  // namespace placement
