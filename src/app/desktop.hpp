// The desktop mode of the program: the main window (or, with --browser, an
// installed Chromium in app mode) on the host's page address, the
// single-instance hand-over and the load watchdog. Runs the GTK main loop on
// the calling (main) thread and returns the exit status.
#pragma once

namespace fennlow {

struct Host;

int run_desktop(Host& host, int argc, char** argv);

}  // namespace fennlow
