#include "displaycheck.h"

#include <X11/Xlib.h>
#include <cstdio>

bool DisplayReachable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

bool RequireDisplay() {
    if (DisplayReachable()) return true;
    puts("Error: No display to open a window on (DISPLAY is unset or unreachable); ./velk run brings a "
         "virtual display.");
    return false;
}
