#include "host/appinfo.h"
#include "host/console.h"
#include "host/process.h"
#include "setup/install.h"
#include "setup/installer.h"

// No native window here: the stand-in does what pressing 安装 with the
// offered folder, both shortcuts and the data ticked does.
namespace setup {

void runInstallerGUI(const std::string& dataFrom) {
  const bool carry = offerCarry(dataFrom);
  if (std::string err = doInstall(true, true); !err.empty()) {
    console::err("安装失败: " + err);
    return;
  }
  if (std::string said = finishInstall(carry ? dataFrom : ""); !said.empty()) console::err(said);
  console::out("已安装到: " + programPath());
}

// No window to ask in: the POSIX build is run by its developer, and the
// command line prints the outcome.
bool confirmUninstall(const std::string&) { return true; }
void tellUninstall(const std::string&, bool) {}

}  // namespace setup
