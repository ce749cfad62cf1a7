#pragma once

// A double click on the tray icon: the full window brought forward when it is
// shown, else opened centred at its remembered size, which is then kept.
namespace fullopen {

void revealFullCentered();

}  // namespace fullopen
