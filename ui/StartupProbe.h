#pragma once
// A measure of the program's start-up, for the benchmarks: with DRAVINE_STARTUP_PROBE=1 in the
// environment the program prints how long after the start of main() its main window and its
// start-up dialog were on screen (shown and painted), then ends at once. Without the variable
// nothing changes.

namespace ui {

// Call at the start of main(), before the QApplication is made. Does nothing unless
// DRAVINE_STARTUP_PROBE is set to something other than "" or "0".
void installStartupProbe();

}  // namespace ui
