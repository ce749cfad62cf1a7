#include "tray/clipboard.h"

// No clipboard listener here: history is unavailable, and says so.
namespace clip {

bool available() { return false; }
void attach(std::uintptr_t) {}
std::intptr_t onMessage(std::uintptr_t, unsigned, std::uintptr_t, std::intptr_t) { return 0; }
std::string putBack(const std::string&, bool) { return "此系统上没有剪贴板历史"; }

}  // namespace clip
