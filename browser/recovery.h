#pragma once
#include <string>

#include "forms/mode.h"

// Recovery steps other parts start: a browser started again in a given form,
// and the half-second keeper of the quick bar's shape.
namespace browser {

// Starts the browser again and applies `form` once its window exists; a second
// call while one runs returns at once.
void respawn(mode::Form form);
// After a browser that vanished: logs "relaunchKeep <form>", then respawn(form).
void relaunchKeep(mode::Form form);

// Every 500 ms until the stop signal, the quick bar's shape kept in step.
void frameGuard();

}  // namespace browser
