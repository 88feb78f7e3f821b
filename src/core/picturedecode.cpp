// picturedecode: the header reader, the picture helper and the way to it.
//
// One helper serves every picture for the whole run and is started again after it dies or
// is stopped for running out of time. A fork per picture would cost a copy of the engine's
// page tables each time (the engine holds the GL driver and every texture's pixels) and
// could inherit locks of the driver's threads; a helper costs one start, then one round
// trip a picture.
#include "picturedecode.h"

#include "helperprocess.h"

#include <SFML/Graphics/Image.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- The header reader ----

unsigned Be16(const unsigned char* p) {
    return (unsigned)p[0] << 8 | p[1];
}
unsigned Le16(const unsigned char* p) {
    return (unsigned)p[1] << 8 | p[0];
}
unsigned long Be32(const unsigned char* p) {
    return (unsigned long)Be16(p) << 16 | Be16(p + 2);
}
unsigned long Le32(const unsigned char* p) {
    return (unsigned long)Le16(p + 2) << 16 | Le16(p);
}

// A format either does not take the file (the library tries the next one) or takes it,
// with or without a size we can tell.
struct Reading {
    bool taken;
    PictureClaim claim;
};
const Reading kNotThis = {false, {}};
const Reading kUntold = {true, {}};
Reading Told(long long width, long long height) {
    return {true, {true, width, height}};
}

bool Starts(const unsigned char* b, std::size_t n, const char* magic, std::size_t length) {
    return n >= length && memcmp(b, magic, length) == 0;
}

Reading Png(const unsigned char* b, std::size_t n) {
    if (!Starts(b, n, "\x89PNG\r\n\x1a\n", 8)) return kNotThis;
    // The first chunk must be the header.
    if (n < 24 || memcmp(b + 12, "IHDR", 4) != 0) return kUntold;
    return Told(Be32(b + 16), Be32(b + 20));
}

Reading Bmp(const unsigned char* b, std::size_t n) {
    if (n < 18 || b[0] != 'B' || b[1] != 'M') return kNotThis;
    unsigned long header = Le32(b + 14);
    if (header != 12 && header != 40 && header != 56 && header != 108 && header != 124) return kNotThis;
    if (header == 12) return n < 22 ? kUntold : Told(Le16(b + 18), Le16(b + 20));
    if (n < 26) return kUntold;
    // A negative height is a picture stored top row first.
    long long height = (int)(unsigned)Le32(b + 22);
    return Told(Le32(b + 18), height < 0 ? -height : height);
}

Reading Gif(const unsigned char* b, std::size_t n) {
    if (n < 6 || memcmp(b, "GIF8", 4) != 0 || (b[4] != '7' && b[4] != '9') || b[5] != 'a') return kNotThis;
    return n < 10 ? kUntold : Told(Le16(b + 6), Le16(b + 8));
}

Reading Psd(const unsigned char* b, std::size_t n) {
    if (!Starts(b, n, "8BPS", 4)) return kNotThis;
    return n < 22 ? kUntold : Told(Be32(b + 18), Be32(b + 14));
}

Reading Pic(const unsigned char* b, std::size_t n) {
    if (n < 92 || memcmp(b, "\x53\x80\xF6\x34", 4) != 0 || memcmp(b + 88, "PICT", 4) != 0) return kNotThis;
    return n < 96 ? kUntold : Told(Be16(b + 92), Be16(b + 94));
}

// Markers are read as the library reads them: fill bytes of 0xff before each, segments
// skipped by their length, stray bytes between segments passed over, up to the frame header.
Reading Jpeg(const unsigned char* b, std::size_t n) {
    std::size_t i = 0;
    const int kNone = -1;
    auto marker = [&](int* m) {
        if (i >= n) return false;
        unsigned char x = b[i++];
        if (x != 0xff) {
            *m = kNone;
            return true;
        }
        while (x == 0xff) {
            if (i >= n) return false;
            x = b[i++];
        }
        *m = x;
        return true;
    };
    int m;
    if (!marker(&m) || m != 0xd8) return kNotThis;
    if (!marker(&m)) return kUntold;
    while (m < 0xc0 || m > 0xc2) {
        bool skipped = m == 0xdd || m == 0xdb || m == 0xc4 || m == 0xfe || m == 0xdc || (m >= 0xe0 && m <= 0xef);
        if (!skipped || i + 2 > n) return kUntold;
        unsigned length = Be16(b + i);
        if (length < 2) return kUntold;
        i += length;
        do {
            if (!marker(&m)) return kUntold;
        } while (m == kNone);
    }
    if (i + 7 > n) return kUntold;
    return Told(Be16(b + i + 5), Be16(b + i + 3));
}

// A number of a PNM header after blanks and comments; false where it runs past the bytes
// or past what an int holds.
bool PnmNumber(const unsigned char* b, std::size_t n, std::size_t* i, long long* value) {
    for (;;) {
        while (*i < n && strchr(" \t\n\v\f\r", b[*i]) && b[*i]) ++*i;
        if (*i >= n) return false;
        if (b[*i] != '#') break;
        while (*i < n && b[*i] != '\n' && b[*i] != '\r') ++*i;
    }
    *value = 0;
    while (*i < n && b[*i] >= '0' && b[*i] <= '9') {
        *value = *value * 10 + (b[*i] - '0');
        if (*value > 0x7fffffff) return false;
        ++*i;
    }
    return *i < n;
}

Reading Pnm(const unsigned char* b, std::size_t n) {
    if (n < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return kNotThis;
    std::size_t i = 2;
    long long width, height;
    if (!PnmNumber(b, n, &i, &width) || !PnmNumber(b, n, &i, &height)) return kUntold;
    return Told(width, height);
}

// Lines of a Radiance header as the library reads them: at most 1023 characters kept.
bool HdrLine(const unsigned char* b, std::size_t n, std::size_t* i, std::string* line) {
    line->clear();
    while (*i < n && b[*i] != '\n') {
        if (line->size() < 1023) line->push_back((char)b[*i]);
        ++*i;
    }
    if (*i >= n) return false;
    ++*i;
    line->resize(strlen(line->c_str())); // the library's strings end at a zero byte
    return true;
}

bool HdrNumber(const char** at, long long* value) {
    char* end;
    errno = 0;
    long v = strtol(*at, &end, 10);
    if (errno == ERANGE || v > 0x7fffffffL || v < -0x7fffffffL) return false;
    *value = v;
    *at = end;
    return true;
}

Reading Hdr(const unsigned char* b, std::size_t n) {
    if (!Starts(b, n, "#?RADIANCE\n", 11) && !Starts(b, n, "#?RGBE\n", 7)) return kNotThis;
    std::size_t i = 0;
    std::string line;
    if (!HdrLine(b, n, &i, &line)) return kUntold;
    do {
        if (!HdrLine(b, n, &i, &line)) return kUntold;
    } while (!line.empty());
    if (!HdrLine(b, n, &i, &line) || line.compare(0, 3, "-Y ") != 0) return kUntold;
    const char* at = line.c_str() + 3;
    long long width, height;
    if (!HdrNumber(&at, &height)) return kUntold;
    while (*at == ' ') ++at;
    if (strncmp(at, "+X ", 3) != 0) return kUntold;
    at += 3;
    if (!HdrNumber(&at, &width)) return kUntold;
    return Told(width, height);
}

// The library's test of this format is a weak one, so it comes last.
Reading Tga(const unsigned char* b, std::size_t n) {
    if (n < 17 || b[1] > 1) return kNotThis;
    if (b[1] == 1 ? (b[2] != 1 && b[2] != 9) || (b[7] != 8 && b[7] != 15 && b[7] != 16 && b[7] != 24 && b[7] != 32)
                  : b[2] != 2 && b[2] != 3 && b[2] != 10 && b[2] != 11)
        return kNotThis;
    unsigned width = Le16(b + 12), height = Le16(b + 14);
    if (width < 1 || height < 1) return kNotThis;
    return Told(width, height);
}

} // namespace

PictureClaim ReadPictureClaim(const unsigned char* bytes, std::size_t n) {
    if (!bytes) return {};
    for (Reading (*format)(const unsigned char*, std::size_t) : {Png, Bmp, Gif, Psd, Pic, Jpeg, Pnm, Hdr, Tga}) {
        Reading r = format(bytes, n);
        if (r.taken) return r.claim;
    }
    return {};
}

long long PictureTimeLimitMs(long long claimedPixels) {
    return 2000 + claimedPixels / 5000;
}

namespace {

// ---- The helper ----

constexpr char kHelperName[] = "velk-picture-decoder";

struct Request {
    long long fileSize;
    long long claimedPixels;
};

struct Reply {
    int loaded; // 0: the library refused the file; 1: pixels follow; 2: no memory for them
    int width;
    int height;
};

// A message with room for one descriptor beside it.
template <class Body> struct Envelope {
    Body body = {};
    iovec part = {&body, sizeof body};
    char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    Envelope() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;
    void Attach(int fd) {
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    void Detach() {
        message.msg_control = nullptr;
        message.msg_controllen = 0;
    }
    int Attached() {
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        int fd = -1;
        if (c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            memcpy(&fd, CMSG_DATA(c), sizeof fd);
        return fd;
    }
};

// Memory a decode may take: the file, 32 bytes a claimed pixel (the library's floats of an
// HDR picture, its RGBA result, sf::Image's copy and the shared one) and room besides.
long long MemoryBudget(const Request& r) {
    return (256LL << 20) + r.fileSize + 32 * r.claimedPixels;
}

long long AddressSpaceInUse() {
    long long pages = 0;
    FILE* f = fopen("/proc/self/statm", "re");
    if (f) {
        if (fscanf(f, "%lld", &pages) != 1) pages = 0;
        fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

void LimitAddressSpace(long long base, const Request& r) {
    struct rlimit limit;
    if (base <= 0 || getrlimit(RLIMIT_AS, &limit) != 0) return;
    rlim_t wanted = (rlim_t)(base + MemoryBudget(r));
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

// The file's bytes as the engine read them before: as many as it holds, or fewer where it
// shrank meanwhile.
bool ReadWhole(int fd, long long size, std::string* bytes) {
    if (size < 0 || size > 0x7fffffffLL) return false;
    try {
        bytes->resize((std::size_t)size);
    } catch (...) {
        return false;
    }
    std::size_t got = 0;
    while (got < bytes->size()) {
        ssize_t n = pread(fd, &(*bytes)[got], bytes->size() - got, (off_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (std::size_t)n;
    }
    bytes->resize(got);
    return true;
}

// The pixels in shared memory, or -1 where there is none to be had.
int SharePixels(const sf::Image& image) {
    std::size_t size = (std::size_t)image.getSize().x * image.getSize().y * 4;
    int fd = memfd_create("velk-picture", MFD_CLOEXEC);
    if (fd < 0) return -1;
    void* at = MAP_FAILED;
    if (ftruncate(fd, (off_t)size) == 0)
        at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        close(fd);
        return -1;
    }
    memcpy(at, image.getPixelsPtr(), size);
    munmap(at, size);
    return fd;
}

[[noreturn]] void Serve(int socket) {
    if (!DieQuietly()) _exit(1);
    // A picture the decoder hangs on must not outlive the engine that gave up on it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const long long base = AddressSpaceInUse();
    for (;;) {
        Envelope<Request> in;
        ssize_t n = recvmsg(socket, &in.message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0); // the engine is gone
        int fd = in.Attached();
        Envelope<Reply> out;
        out.Detach();
        int shared = -1;
        {
            std::string bytes;
            sf::Image image;
            if (n == (ssize_t)sizeof in.body && fd >= 0) {
                LimitAddressSpace(base, in.body);
                bool ok = false;
                if (ReadWhole(fd, in.body.fileSize, &bytes)) {
                    try {
                        ok = image.loadFromMemory(bytes.data(), bytes.size());
                    } catch (...) {
                    }
                }
                if (ok) {
                    out.body.width = (int)image.getSize().x;
                    out.body.height = (int)image.getSize().y;
                    bool empty = out.body.width == 0 || out.body.height == 0;
                    shared = empty ? -1 : SharePixels(image);
                    out.body.loaded = empty || shared >= 0 ? 1 : 2;
                }
            }
            if (fd >= 0) close(fd);
        }
        Envelope<Reply> withPixels;
        Envelope<Reply>* reply = &out;
        if (shared >= 0) {
            withPixels.body = out.body;
            withPixels.Attach(shared);
            reply = &withPixels;
        }
        n = sendmsg(socket, &reply->message, MSG_NOSIGNAL);
        if (shared >= 0) close(shared);
        if (n != (ssize_t)sizeof reply->body) _exit(0);
    }
}

// Before main, in a process started as the helper. glibc hands constructors the command line.
__attribute__((constructor)) void ServeIfStartedAsTheHelper(int argc, char** argv, char**) {
    if (StartedAsHelper(argc, argv, kHelperName)) Serve(kHelperSocket);
}

long long Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

bool PlatformLacks(int error) {
    return error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR || error == ELOOP ||
           error == ENOSYS || error == EPERM;
}

} // namespace

DecodedPixels::~DecodedPixels() {
    if (base) munmap(base, size);
}

class PictureHelper {
  public:
    PictureDecode Decode(int fd, long long fileSize, long long claimedPixels, DecodedPixels* out) {
        std::lock_guard<std::mutex> hold(lock);
        if (!SharedMemoryWorks()) return PictureDecode::Unavailable;
        // A helper that died between requests (killed from outside, say) is no verdict on
        // this file: a death counts only when a fresh helper dies on it too.
        for (int attempt = 0;; ++attempt) {
            bool timedOut = false;
            int error = process.Start();
            if (error) return PlatformLacks(error) ? PictureDecode::Unavailable : PictureDecode::NoResources;
            PictureDecode result;
            if (Ask(fd, fileSize, claimedPixels, out, &timedOut, &result)) return result;
            process.Stop();
            if (timedOut || attempt == 1) return PictureDecode::Damaged;
        }
    }

  private:
    std::mutex lock;
    HelperProcess process{kHelperName};

    static bool SharedMemoryWorks() {
        static const bool works = [] {
            int fd = memfd_create("velk-probe", MFD_CLOEXEC);
            if (fd >= 0) close(fd);
            return fd >= 0 || (errno != ENOSYS && errno != EINVAL);
        }();
        return works;
    }

    // False where the helper died or ran out of time.
    bool Ask(int fd, long long fileSize, long long claimedPixels, DecodedPixels* out, bool* timedOut,
             PictureDecode* result) {
        Envelope<Request> request;
        request.body.fileSize = fileSize;
        request.body.claimedPixels = claimedPixels;
        request.Attach(fd);
        ssize_t n;
        while ((n = sendmsg(process.Socket(), &request.message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        if (n != (ssize_t)sizeof request.body) return false;
        const long long deadline = Now() + PictureTimeLimitMs(claimedPixels);
        for (;;) {
            long long left = deadline - Now();
            if (left <= 0) {
                *timedOut = true;
                return false;
            }
            pollfd p = {process.Socket(), POLLIN, 0};
            int ready = poll(&p, 1, left > 0x7fffffff ? 0x7fffffff : (int)left);
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) return false;
        }
        Envelope<Reply> reply;
        while ((n = recvmsg(process.Socket(), &reply.message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
        }
        int pixels = n > 0 ? reply.Attached() : -1;
        if (n != (ssize_t)sizeof reply.body) {
            if (pixels >= 0) close(pixels);
            return false;
        }
        *result = Take(reply.body, pixels, out);
        return true;
    }

    static PictureDecode Take(const Reply& reply, int pixels, DecodedPixels* out) {
        if (reply.loaded != 1 || reply.width < 0 || reply.height < 0) {
            if (pixels >= 0) close(pixels);
            return reply.loaded == 2 ? PictureDecode::NoResources : PictureDecode::Refused;
        }
        std::size_t size = (std::size_t)reply.width * (std::size_t)reply.height * 4;
        out->width = reply.width;
        out->height = reply.height;
        if (size == 0) {
            if (pixels >= 0) close(pixels);
            return PictureDecode::Loaded;
        }
        struct stat st;
        void* at = MAP_FAILED;
        if (pixels >= 0 && fstat(pixels, &st) == 0 && (unsigned long long)st.st_size >= size)
            at = mmap(nullptr, size, PROT_READ, MAP_SHARED, pixels, 0);
        if (pixels >= 0) close(pixels);
        if (at == MAP_FAILED) return PictureDecode::NoResources;
        out->base = at;
        out->size = size;
        return PictureDecode::Loaded;
    }
};

PictureDecode DecodeElsewhere(int fd, long long fileSize, long long claimedPixels, DecodedPixels* out) {
    static PictureHelper helper;
    return helper.Decode(fd, fileSize, claimedPixels, out);
}
