#include "host/pump.h"

#include "host/guard.h"

void pump(const MSG& msg) {
  guard::run("wndproc", [&] {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  });
}
