/*
 * Deletes the leftover executable, trying again after a pause while the delete fails. The sleep is
 * passed in, so the retry loop can run without real waiting.
 */
#include "host/cleanold.h"

#include <thread>

#include "host/appinfo.h"
#include "host/fs.h"

namespace cleanold {

int removeWithRetry(const std::string& path, int tries, std::chrono::milliseconds pause,
                    const std::function<void(std::chrono::milliseconds)>& sleep) {
  for (int i = 1; i <= tries; ++i) {
    if (fsx::removeFile(path).empty()) return i;
    // No pause follows the last try, so six tries 2 s apart sleep for 10 s at most.
    if (i < tries) sleep(pause);
  }
  return tries;
}

}  // namespace cleanold

void cleanOld() {
  cleanold::removeWithRetry(app::paths().exePath + ".old", 6, std::chrono::seconds(2),
                            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
}
