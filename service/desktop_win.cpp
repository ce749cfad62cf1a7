#include "host/fs.h"
#include "host/process.h"
#include "service/hostroutes.h"

namespace hostroutes {

static std::string systemFolder() {
  std::string root = fsx::env("SystemRoot");
  return fsx::join(root.empty() ? "C:\\Windows" : root, "System32");
}

std::string openInDefaultBrowser(const std::string& url) {
  std::string err;
  proc::startDetached(fsx::join(systemFolder(), "rundll32.exe"), {"url.dll,FileProtocolHandler", url}, err);
  return err;
}

std::string revealFile(const std::string& path) {
  std::string err;
  proc::startDetached(fsx::join(systemFolder(), "explorer.exe"), {"/select,", path}, err);
  return err;
}

}  // namespace hostroutes
