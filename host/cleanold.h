#pragma once
#include <chrono>
#include <functional>
#include <string>

// Removes the executable an update left behind ("<exe>.old"). The old process
// may still hold it for a while, so the delete is retried.
void cleanOld();

namespace cleanold {
// Up to `tries` deletes, `pause` apart; stops at success or when the file is
// gone. Returns the number of attempts made.
int removeWithRetry(const std::string& path, int tries, std::chrono::milliseconds pause,
                    const std::function<void(std::chrono::milliseconds)>& sleep);
}  // namespace cleanold
