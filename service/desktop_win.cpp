/*
 * Opens addresses and shows files by starting Windows' helper programs detached, and returns the
 * error text startDetached() leaves, empty when it leaves none.
 */
#include "host/fs.h"
#include "host/process.h"
#include "host/process_win.h"
#include "service/desktop.h"

namespace shell {

std::string openInDefaultBrowser(const std::string& url) {
  std::string err;
  proc::startDetached(fsx::join(proc::systemFolder(), "rundll32.exe"), {"url.dll,FileProtocolHandler", url}, err);
  return err;
}

std::string revealFile(const std::string& path) {
  std::string err;
  proc::startDetached(fsx::join(proc::systemFolder(), "explorer.exe"), {"/select,", path}, err);
  return err;
}

}  // namespace shell
