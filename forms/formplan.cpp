#include "forms/formplan.h"

#include "forms/mode.h"

namespace formplan {

Plan plan(const std::string& asked, const std::string& cur, const Windows& have) {
  Plan p;
  const std::string& m = p.form = mode::isForm(asked) ? asked : "full";
  p.hookOn = m == "bar";
  p.hideBall = !(m == "ball" || (m == "bar" && cur == "ball"));
  p.rememberFull = cur == "full" && m != "full";
  p.detachBox = have.barBoxActive && m != "bar";
  // Only a full box takes the window straight from the bar box; the bare
  // full window must first be a top-level window again.
  p.detachBoxPark = p.detachBox && !(m == "full" && have.fullBox);
  p.detachFull = have.fullBoxActive && m != "full";
  p.detachFullPark = p.detachFull && m != "bar";
  bool noFullShown = cur == "bar" || cur == "ball" || cur == "hidden";
  if (m == "bar" && have.barBox) p.path = Path::Box;
  else if (m == "ball") p.path = Path::Park;
  else if (m == "hidden") p.path = Path::Hide;
  else if (m == "full" && have.fullBox) p.path = Path::FullBox;
  else p.path = Path::Bare;
  if (p.path == Path::Bare) p.tween = cur != m && cur != "hidden" && cur != "ball" && !(cur == "bar" && m == "full");
  p.reveal = m == "full" && (p.path == Path::FullBox || p.path == Path::Bare) && noFullShown;
  return p;
}

}  // namespace formplan
