#include "forms/fullopen.h"

#include "forms/desktop.h"
#include "forms/geometry.h"
#include "forms/mode.h"
#include "forms/reveal.h"
#include "host/config.h"
#include "host/log.h"

namespace fullopen {

void revealFullCentered() {
  if (mode::browserWindow()) {
    if (mode::current() == mode::Form::Full) {
      desktop::foregroundFull();
      return;
    }
    config::Settings s = config::snapshot();
    geom::Rect r = reveal::centredFull(s.fullW, s.fullH, geom::sizes().scale, geom::workArea());
    std::string err = config::update([&](config::Settings& c) {
      c.fullX = r.left, c.fullY = r.top, c.fullW = r.width(), c.fullH = r.height();
    });
    if (!err.empty()) logLine("full: centred rectangle not saved: %s", err.c_str());
  }
  // Without a browser window this starts one.
  mode::applyMode(mode::Form::Full);
}

}  // namespace fullopen
