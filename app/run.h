#pragma once

// The host run: bind 127.0.0.1:27140 (or hand over to the running instance),
// serve, start the desktop tasks, wait for the stop, shut down. Returns only
// the exit code of a start that could not serve; otherwise ends the process.
namespace app {
// `window`: start the browser (false with --no-window).
int run(bool window);
// Who holds the port, by its answer to GET /api/ping: our app id, our host on
// its way out (503), something else (a foreign or silent program), or nothing.
enum class Holder { Nobody, Ours, Leaving, Other };
Holder askPort();
}  // namespace app
