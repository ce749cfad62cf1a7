#include "host/fs.h"
#include "host/process.h"
#include "service/desktop.h"

namespace shell {

std::string openInDefaultBrowser(const std::string& url) {
  std::string err;
  proc::startDetached("xdg-open", {url}, err);
  return err;
}

// File managers differ in how they select a file; opening its folder is what
// every one of them does.
std::string revealFile(const std::string& path) {
  std::string err;
  proc::startDetached("xdg-open", {fsx::dirName(path)}, err);
  return err;
}

}  // namespace shell
