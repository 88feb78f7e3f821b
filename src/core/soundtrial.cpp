// soundtrial: the helper process that reads sound files for a trial, and the way to it.
//
// The helper (see helperprocess.h) is started once and started again when it dies. Where
// the program cannot be run again, each trial forks.
#include "soundtrial.h"

#include "errfilter.h"
#include "helperprocess.h"
#include "soundfile.h"

#include <SFML/Audio/InputSoundFile.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kHelperName[] = "velk-sound-trial";

struct Request {
    int toTheClaim;
};

// Anonymous memory that the system commits page by page as it is written, so a claim the
// file does not fill costs only what it delivers.
class LazyStore {
  public:
    explicit LazyStore(std::size_t bytes) : size(bytes) {
        void* p = bytes ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                               -1, 0)
                        : MAP_FAILED;
        base = p == MAP_FAILED ? nullptr : p;
    }
    ~LazyStore() {
        if (base) munmap(base, size);
    }
    sf::Int16* Samples() const { return static_cast<sf::Int16*>(base); }

  private:
    void* base;
    std::size_t size;
};

// The reads of the library's own users, call for call: a sound's loader reads its claim in
// one read; a music player reads a second of samples at a time until a read comes back
// empty or the claim is reached, and starts again from the beginning to loop or to play after a
// stop. The decoders' faults follow the calls: one Vorbis stream divides by zero only in a
// read after the one that met its broken packet.
SoundTrial Read(SoundFile& file, bool toTheClaim) {
    QuietLibraryErrors quiet; // the load in the engine's process makes its own complaints
    SoundTrial t;
    sf::InputSoundFile in;
    t.died = false;
    t.opened = in.openFromStream(file);
    t.claimed = t.opened ? in.getSampleCount() : 0;
    if (!t.opened) return t;
    if (toTheClaim) {
        if (t.claimed > kMaxBufferSamples) return t; // refused unread
        LazyStore store((std::size_t)t.claimed * sizeof(sf::Int16));
        if (store.Samples()) t.delivered = in.read(store.Samples(), t.claimed);
        return t;
    }
    if (!PlayableStream(in.getChannelCount(), in.getSampleRate())) return t; // refused unread
    std::vector<sf::Int16> second((std::size_t)in.getChannelCount() * in.getSampleRate());
    sf::Uint64 n;
    do {
        n = in.read(second.data(), second.size());
        t.delivered += n;
    } while (n != 0 && t.delivered < t.claimed); // a player goes on after a short read
    in.seek(0);
    in.read(second.data(), second.size());
    return t;
}

[[noreturn]] void Serve(int socket) {
    if (!DieQuietly()) _exit(1);
    for (;;) {
        Envelope<Request> in;
        int fds[2];
        ssize_t n = Receive(socket, &in, fds);
        if (n <= 0) _exit(0); // the engine is gone
        if (fds[1] >= 0) close(fds[1]);
        const int fd = fds[0];
        SoundFile file;
        SoundTrial trial;
        trial.died = false;
        if (n == (ssize_t)sizeof in.body && file.Adopt(fd)) trial = Read(file, in.body.toTheClaim != 0);
        else if (fd >= 0) close(fd);
        if (send(socket, &trial, sizeof trial, MSG_NOSIGNAL) != (ssize_t)sizeof trial) _exit(0);
    }
}

// Before main, in a process started as the helper. glibc hands constructors the command line.
__attribute__((constructor)) void ServeIfStartedAsTheHelper(int argc, char** argv, char**) {
    if (StartedAsHelper(argc, argv, kHelperName)) Serve(kHelperSocket);
}

class Helper {
  public:
    // False where no helper runs or the request could not be made.
    bool Ask(SoundFile& file, bool toTheClaim, SoundTrial* trial) {
        if (process.Start() != 0) return false;
        Envelope<Request> out;
        out.body.toTheClaim = toTheClaim;
        const int fd = file.Descriptor();
        out.Attach(&fd, 1);
        ssize_t n;
        while ((n = sendmsg(process.Socket(), &out.message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        if (n != (ssize_t)sizeof out.body) {
            process.Stop(); // gone before the request: no news of the file
            return false;
        }
        SoundTrial answer;
        while ((n = recv(process.Socket(), &answer, sizeof answer, 0)) < 0 && errno == EINTR) {
        }
        if (n != (ssize_t)sizeof answer) {
            process.Stop(); // it died reading the file
            answer = SoundTrial();
        }
        *trial = answer;
        return true;
    }

  private:
    HelperProcess process{kHelperName};
};

// Where the program cannot be run again: a fork, which reads the file and dies or reports.
bool TryInAFork(SoundFile& file, bool toTheClaim, SoundTrial* trial) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        if (!DieQuietly()) _exit(1);
        SoundTrial t = Read(file, toTheClaim);
        _exit(write(report[1], &t, sizeof t) == (ssize_t)sizeof t ? 0 : 1);
    }
    close(report[1]);
    SoundTrial t;
    ssize_t got;
    while ((got = read(report[0], &t, sizeof t)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != (ssize_t)sizeof t)
        t = SoundTrial();
    *trial = t;
    return true;
}

bool TryOnce(SoundFile& file, bool toTheClaim, SoundTrial* trial) {
    static Helper helper;
    return helper.Ask(file, toTheClaim, trial) || TryInAFork(file, toTheClaim, trial);
}

} // namespace

bool TrySoundElsewhere(SoundFile& file, bool toTheClaim, SoundTrial* trial) {
    if (!TryOnce(file, toTheClaim, trial)) return false;
    return !trial->died || TryOnce(file, toTheClaim, trial);
}
