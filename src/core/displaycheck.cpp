#include "displaycheck.h"

#include <X11/Xlib.h>
#include <cstdio>

bool DisplayReachable() {
    // The connection that answered stays open until the program ends. An X server resets
    // when its last client leaves (xvfb-run's does) and drops connections that arrive
    // meanwhile: closing it here, as the only client, made the window's own connection
    // just after fail now and then, and the window library aborts on that.
    static Display* held = nullptr;
    if (!held) held = XOpenDisplay(nullptr);
    return held != nullptr;
}

bool RequireDisplay() {
    if (DisplayReachable()) return true;
    puts("Error: No display to open a window on (DISPLAY is unset or unreachable); ./velk run brings a "
         "virtual display.");
    return false;
}
