/*
 * Returns the name gethostname gives, or an empty string on failure.
 */
#include <unistd.h>

#include "backup/cloud.h"

namespace backup {

std::string computerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace backup
