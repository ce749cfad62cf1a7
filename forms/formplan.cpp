#include "forms/formplan.h"

#include "forms/mode.h"

namespace formplan {

Plan plan(mode::Form m, mode::Form cur, const Windows& have) {
  using mode::Form;
  Plan p;
  p.form = m;
  p.hookOn = m == Form::Bar;
  p.hideBall = !(m == Form::Ball || (m == Form::Bar && cur == Form::Ball));
  p.rememberFull = cur == Form::Full && m != Form::Full;
  p.detachBox = have.barBoxActive && m != Form::Bar;
  // Only a full box takes the window straight from the bar box; the bare
  // full window must first be a top-level window again.
  p.detachBoxPark = p.detachBox && !(m == Form::Full && have.fullBox);
  p.detachFull = have.fullBoxActive && m != Form::Full;
  p.detachFullPark = p.detachFull && m != Form::Bar;
  bool noFullShown = cur != Form::Full;
  if (m == Form::Bar && have.barBox) p.path = Path::Box;
  else if (m == Form::Ball) p.path = Path::Park;
  else if (m == Form::Hidden) p.path = Path::Hide;
  else if (m == Form::Full && have.fullBox) p.path = Path::FullBox;
  else p.path = Path::Bare;
  if (p.path == Path::Bare)
    p.tween = cur != m && cur != Form::Hidden && cur != Form::Ball && !(cur == Form::Bar && m == Form::Full);
  p.reveal = m == Form::Full && (p.path == Path::FullBox || p.path == Path::Bare) && noFullShown;
  return p;
}

}  // namespace formplan
