#pragma once
#include <string>
#include <string_view>

// host.log in the data directory: "HH:MM:SS.mmm message\n", opened and closed
// for every line. Never fails visibly.
#if defined(__GNUC__)
#define CORVALIN_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define CORVALIN_PRINTF(a, b)
#endif

void logLine(const char* format, ...) CORVALIN_PRINTF(1, 2);
void logLine(std::string_view message);

namespace logx {
// "09:05:07.042 " for the given local time parts.
std::string stamp(int hour, int minute, int second, int millis);
// The local time of day now, as stamp() formats it.
std::string stampNow();
}  // namespace logx
