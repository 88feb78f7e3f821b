// displaycheck: whether the X display can be reached, asked before any window is made.
// Without one the window library aborts the process when it opens its first window.
#pragma once

// True when the display that DISPLAY names can be opened; the first connection that
// answers is kept open for the program's life.
bool DisplayReachable();

// The programs' check before their first window: without a display, prints the one line
// that says so and how to get one, and returns false (the program then ends with status 1).
bool RequireDisplay();
