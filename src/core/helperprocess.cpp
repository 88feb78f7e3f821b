// helperprocess: starting, stopping and the quiet death of a helper process.
//
// The helper is a fresh process with one thread. A fork of the running engine would copy
// its page tables at every request (milliseconds for a large process) and could inherit
// locks that other threads hold.
#include "helperprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool StartedAsHelper(int argc, char** argv, const char* name) {
    return argc >= 1 && argv && argv[0] && strcmp(argv[0], name) == 0;
}

bool DieQuietly() {
    for (int signal : {SIGSEGV, SIGFPE, SIGABRT, SIGBUS, SIGILL})
        ::signal(signal, SIG_DFL);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    struct rlimit noCore = {0, 0};
    return null >= 0 && dup2(null, 2) >= 0 && setrlimit(RLIMIT_CORE, &noCore) == 0;
}

int HelperProcess::Start() {
    if (socket >= 0) return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return errno ? errno : EMFILE;
    // dup2 onto itself would leave close-on-exec set.
    if (ends[1] == kHelperSocket) {
        int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kHelperSocket + 1);
        int error = errno;
        close(ends[1]);
        if (moved < 0) {
            close(ends[0]);
            return error ? error : EMFILE;
        }
        ends[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        char* argv[] = {const_cast<char*>(name), nullptr};
        // Files a script left open (without close-on-exec) stay out of the helper.
        error = posix_spawn_file_actions_adddup2(&actions, ends[1], kHelperSocket);
        if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, kHelperSocket + 1);
        if (error == 0) error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        pid = -1;
        return error;
    }
    socket = ends[0];
    return 0;
}

void HelperProcess::Stop() {
    if (socket >= 0) close(socket);
    socket = -1;
    if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid = -1;
}
