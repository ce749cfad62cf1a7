#pragma once
#include <functional>

// A task on a thread of its own that nobody waits for.
//
// Not std::thread(...).detach() on Windows: MinGW's thread library recycles
// a thread's record when it is detached after its function returned, while
// the thread's own exit still writes to that record. A thread started just
// then shares its record with the next one, and under load the second start
// can hand the first thread the second one's function: the accept loop once
// never ran and the host served nothing. Threads started here never pass
// through that library's create and detach.
namespace task {

// Runs `fn` on a new thread. `fn` must not throw (wrap it in guard::run).
// False when no thread could be had; `fn` has not run then.
bool detached(std::function<void()> fn);

}  // namespace task
