// helperprocess: a helper process that is this very program run again (/proc/self/exe)
// under a name of its own, with its end of a socket at descriptor 3. A constructor in the
// unit that serves it turns such a process into the helper before main; a decoder that
// crashes or hangs there costs only that process.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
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
    pid_t Pid() const { return pid; }

  private:
    const char* name;
    int socket = -1;
    pid_t pid = -1;
};

// A message between the engine and a helper, with room for up to two descriptors beside it.
template <class Body> struct Envelope {
    Body body = {};
    iovec part = {&body, sizeof body};
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message = {};
    Envelope() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;
    void Attach(const int* fds, int count) {
        if (count > 2) count = 2;
        if (count <= 0) {
            message.msg_control = nullptr;
            message.msg_controllen = 0;
            return;
        }
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(c), fds, count * sizeof(int));
    }
    // The descriptors that came, up to two (the rest -1).
    void Attached(int fds[2]) {
        fds[0] = fds[1] = -1;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) return;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        memcpy(fds, CMSG_DATA(c), (count > 2 ? 2 : count) * sizeof(int));
    }
};

// The next message on `socket`, its descriptors in `fds` (the rest -1); 0 or less where the
// other end is gone or the receive failed.
template <class Body> ssize_t Receive(int socket, Envelope<Body>* in, int fds[2]) {
    ssize_t n;
    while ((n = recvmsg(socket, &in->message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    fds[0] = fds[1] = -1;
    if (n > 0) in->Attached(fds);
    return n;
}
