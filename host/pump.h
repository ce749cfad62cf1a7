#pragma once
#include <windows.h>

// Translate and dispatch one message under the panic guard "wndproc": a failing
// window procedure loses that message, and the loop goes on.
void pump(const MSG& msg);
