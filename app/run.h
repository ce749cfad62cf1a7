#pragma once

// The host run: bind 127.0.0.1:27140 (or hand over to the running instance),
// serve, start the desktop tasks, wait for the stop, shut down. Returns only
// the exit code of a start that could not serve; otherwise ends the process.
namespace app {
// `window`: start the browser (false with --no-window).
int run(bool window);
// GET /api/ping on the port answers our app id.
bool pingExisting();
}  // namespace app
