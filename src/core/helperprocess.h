// helperprocess: a helper process that is this very program run again (/proc/self/exe)
// under a name of its own, with its end of a socket at descriptor 3. A constructor in the
// unit that serves it turns such a process into the helper before main; a decoder that
// crashes or hangs there costs only that process.
#pragma once

#include <sys/types.h>

constexpr int kHelperSocket = 3;

// True in a process started as the helper `name`; for a constructor, which glibc hands the
// command line.
bool StartedAsHelper(int argc, char** argv, const char* name);

// A crash ends the process as the library makes it end, without a word or a core file:
// handlers of this program (a sanitizer's, say) would report it as their own. False where
// that could not be arranged.
bool DieQuietly();

// The engine's end: started on demand, stopped (killed and reaped) on death or on demand.
class HelperProcess {
  public:
    explicit HelperProcess(const char* name) : name(name) {}
    ~HelperProcess() { Stop(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // 0 once it runs, else the error that kept it from starting.
    int Start();
    void Stop();
    bool Running() const { return socket >= 0; }
    int Socket() const { return socket; }

  private:
    const char* name;
    int socket = -1;
    pid_t pid = -1;
};
