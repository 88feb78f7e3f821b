/* Preloaded into every test: opening the X display is tried again while the X server turns
 * the connection away for the moment. An X server resets whenever its last client leaves
 * and drops the connections that arrive meanwhile (EAGAIN, a reset or a closed
 * connection), and SFML aborts the process when it cannot open the display. The suite's own
 * servers run with -noreset; this covers one started without it, as a bare xvfb-run does,
 * where test processes come and go. No display name, or a display with no server behind it
 * (no socket, nothing listening), still fails at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct _XDisplay Display;

Display* XOpenDisplay(const char* name) {
    static Display* (*real)(const char*);
    if (!real) real = (Display * (*)(const char*)) dlsym(RTLD_NEXT, "XOpenDisplay");
    if (!real) return 0;
    for (int attempt = 0;; attempt++) {
        errno = 0;
        Display* d = real(name);
        if (d) return d;
        /* About six seconds in all, in growing steps. */
        const char* shown = name && *name ? name : getenv("DISPLAY");
        int absent = errno == ENOENT || errno == ECONNREFUSED || !shown || !*shown;
        if (absent || attempt >= 40) return 0;
        usleep(attempt < 10 ? 20000 : 200000);
    }
}
