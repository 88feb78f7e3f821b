// picturedecode: the header reader, the picture helper and the way to it.
//
// One helper serves every picture for the whole run and is started again after it dies or
// is stopped for running out of time. A fork per picture would cost a copy of the engine's
// page tables each time (the engine holds the GL driver and every texture's pixels) and
// could inherit locks of the driver's threads; a helper costs one start, then one round
// trip a picture.
#include "picturedecode.h"

#include "helperprocess.h"
#include "pixelsink.h"

#include <SFML/Graphics/Image.hpp>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <sched.h>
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

// The library's reading of a PNM or Radiance header, a byte at a time: it asks whether the
// bytes are at their end before it looks at the byte in hand, so a number or a line that runs
// to the end of the file loses its last byte. Where `whole` is false the bytes are only the
// file's first, and their end tells nothing.
class HeaderBytes {
  public:
    HeaderBytes(const unsigned char* b, std::size_t n, bool whole) : b(b), n(n), whole(whole) {}
    bool AtEnd() const { return i >= n; }
    bool Untold() const { return AtEnd() && !whole; }
    char Get() { return i < n ? (char)b[i++] : 0; }

  private:
    const unsigned char* b;
    std::size_t n;
    bool whole;
    std::size_t i = 0;
};

bool PnmBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number of a PNM header after blanks and comments, `c` the byte in hand, kept in 32 bits
// as the library keeps it (its int wraps; SFML takes it as unsigned); false where the bytes
// end before it does.
bool PnmNumber(HeaderBytes& h, char* c, long long* value) {
    for (;;) {
        while (!h.AtEnd() && PnmBlank(*c))
            *c = h.Get();
        if (h.AtEnd() || *c != '#') break;
        while (!h.AtEnd() && *c != '\n' && *c != '\r')
            *c = h.Get();
    }
    uint32_t kept = 0;
    while (!h.AtEnd() && *c >= '0' && *c <= '9') {
        kept = kept * 10 + (uint32_t)(*c - '0');
        *c = h.Get();
    }
    *value = kept;
    return !h.Untold();
}

Reading Pnm(const unsigned char* b, std::size_t n, bool whole) {
    if (n < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return kNotThis;
    HeaderBytes h(b, n, whole);
    h.Get();
    h.Get();
    char c = h.Get();
    long long width, height;
    if (!PnmNumber(h, &c, &width) || !PnmNumber(h, &c, &height)) return kUntold;
    return Told(width, height);
}

// Lines of a Radiance header as the library reads them: at most 1023 characters kept.
bool HdrLine(HeaderBytes& h, std::string* line) {
    line->clear();
    char c = h.Get();
    while (!h.AtEnd() && c != '\n') {
        if (line->size() < 1023) line->push_back(c);
        c = h.Get();
    }
    if (h.Untold()) return false;
    line->resize(strlen(line->c_str())); // the library's strings end at a zero byte
    return true;
}

// The library keeps a size in an int, cut from strtol's long; SFML takes it as unsigned.
void HdrNumber(const char** at, long long* value) {
    char* end;
    long v = strtol(*at, &end, 10);
    *value = (long long)(uint32_t)v;
    *at = end;
}

// The size line of a Radiance header, read from its start; false where it does not tell.
bool HdrSize(HeaderBytes& h, long long* width, long long* height) {
    std::string line;
    if (!HdrLine(h, &line)) return false;
    do {
        if (!HdrLine(h, &line)) return false;
    } while (!line.empty());
    if (!HdrLine(h, &line) || line.compare(0, 3, "-Y ") != 0) return false;
    const char* at = line.c_str() + 3;
    HdrNumber(&at, height);
    while (*at == ' ') ++at;
    if (strncmp(at, "+X ", 3) != 0) return false;
    at += 3;
    HdrNumber(&at, width);
    return true;
}

bool IsHdr(const unsigned char* b, std::size_t n) {
    return Starts(b, n, "#?RADIANCE\n", 11) || Starts(b, n, "#?RGBE\n", 7);
}

Reading Hdr(const unsigned char* b, std::size_t n, bool whole) {
    if (!IsHdr(b, n)) return kNotThis;
    HeaderBytes h(b, n, whole);
    long long width, height;
    return HdrSize(h, &width, &height) ? Told(width, height) : kUntold;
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

PictureClaim ReadPictureClaim(const unsigned char* bytes, std::size_t n, bool whole) {
    if (!bytes) return {};
    for (Reading (*format)(const unsigned char*, std::size_t) : {Png, Bmp, Gif, Psd, Pic, Jpeg}) {
        Reading r = format(bytes, n);
        if (r.taken) return r.claim;
    }
    for (Reading (*format)(const unsigned char*, std::size_t, bool) : {Pnm, Hdr}) {
        Reading r = format(bytes, n, whole);
        if (r.taken) return r.claim;
    }
    Reading r = Tga(bytes, n);
    return r.taken ? r.claim : PictureClaim();
}

bool HdrSpinsAtItsEnd(const unsigned char* b, std::size_t n) {
    if (!IsHdr(b, n)) return false;
    HeaderBytes h(b, n, true);
    long long width, height;
    if (!HdrSize(h, &width, &height)) return false;
    // Scanlines of 8 to 32767 pixels may be run-length coded; others are read flat, which
    // ends at the end of the file.
    if (width < 8 || width >= 32768) return false;
    auto next = [&h] { return (int)(unsigned char)h.Get(); }; // 0 past the end, as the library's
    for (long long j = 0; j < height; ++j) {
        int c1 = next(), c2 = next(), length = next();
        if (c1 != 2 || c2 != 2 || (length & 0x80)) return false; // the rest is read flat
        length = length << 8 | next();
        if (length != width) return false; // refused
        for (int k = 0; k < 4; ++k)
            for (long long i = 0; i < width;) {
                if (h.AtEnd()) return true; // a count of 0, for ever
                int count = next();
                bool run = count > 128;
                if (run) {
                    next();
                    count -= 128;
                }
                if (count > width - i) return false; // refused
                if (!run)
                    for (int z = 0; z < count; ++z)
                        next();
                i += count;
            }
    }
    return false;
}

long long PixelsToAllow(const PictureClaim& claim, long long largest) {
    // An untold claim, or one past any GL's largest texture where GL could not be asked, gets
    // the limits of the largest texture.
    long long side = largest > 0 ? largest : 16384;
    bool told = claim.known && claim.width >= 0 && claim.height >= 0 && claim.width <= side && claim.height <= side;
    return told ? claim.width * claim.height : side * side;
}

long long PictureTimeLimitMs(long long claimedPixels) {
    return 2000 + claimedPixels / 5000;
}

namespace {

// ---- The helper ----

constexpr char kHelperName[] = "velk-picture-decoder";

// Pixels of up to 1024 x 1024 come back in a store that the engine and the helper share
// for the helper's life: no shared memory is made and mapped for each small picture. Files
// of up to 64 KiB go to the helper in the store too, after the pixels' room: their
// descriptor then need not be passed, nor the file read again by the helper.
constexpr std::size_t kStoreSize = 4u << 20;
constexpr std::size_t kInlineSize = 64u << 10;
constexpr std::size_t kStoreMapped = kStoreSize + kInlineSize;

struct Request {
    long long fileSize; // or, where the file is in the store, how many of its bytes are there
    long long claimedPixels;
    int inStore;      // the file is in the store; else its descriptor comes first
    int storeFollows; // the shared store's descriptor comes (after the file's)
};

struct Reply {
    int loaded; // 0: the library refused the file; 1: the pixels are there; 2: no memory for them;
                // 3: a file the decoder would never end on
    int width;
    int height;
    int inStore; // else in shared memory of their own, whose descriptor comes with the reply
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

// False where a limit from outside leaves the decode less than its whole budget.
bool LimitAddressSpace(long long base, const Request& r) {
    static rlim_t set = 0;
    static bool setWhole = true;
    struct rlimit limit;
    // In steps of 64 MiB, so that pictures of about one size cost no new limit each.
    const long long step = 64LL << 20;
    rlim_t wanted = (rlim_t)((base + MemoryBudget(r) + step - 1) / step * step);
    if (base <= 0) return true;
    if (wanted == set) return setWhole;
    if (getrlimit(RLIMIT_AS, &limit) != 0) return true;
    bool whole = limit.rlim_max == RLIM_INFINITY || wanted <= limit.rlim_max;
    limit.rlim_cur = whole ? wanted : limit.rlim_max;
    if (setrlimit(RLIMIT_AS, &limit) == 0) {
        set = wanted;
        setWhole = whole;
    }
    return whole;
}

// Shared memory of `size` bytes, mapped at *at, or -1.
int MakeShared(std::size_t size, int protection, void** at) {
    int fd = memfd_create("velk-picture", MFD_CLOEXEC);
    if (fd < 0) return -1;
    *at = MAP_FAILED;
    if (ftruncate(fd, (off_t)size) == 0) *at = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    if (*at == MAP_FAILED) {
        close(fd);
        return -1;
    }
    return fd;
}

// Shared memory for a large picture's pixels, kept while pictures keep coming: the next
// picture of the same size is decoded into its mapping, whose pages are there already, where
// new ones would cost a fault and a clear each.
struct Kept {
    int fd = -1;
    void* at = nullptr; // mapped before the decode or, where it was written, after the reply
    std::size_t size = 0;
    void Drop() {
        if (at) munmap(at, size);
        if (fd >= 0) close(fd);
        *this = Kept();
    }
    // Mapped memory of `n` bytes: this, or new in its place. False where there is none.
    bool Fit(std::size_t n) {
        if (at && size == n) return true;
        Drop();
        void* to;
        fd = MakeShared(n, PROT_READ | PROT_WRITE, &to);
        if (fd < 0) return false;
        at = to;
        size = n;
        return true;
    }
};

// The decoded pixels where the engine will read them; false where there is no memory.
bool Deliver(const sf::Image& image, void* store, Reply* reply, Kept* kept) {
    std::size_t size = (std::size_t)image.getSize().x * image.getSize().y * 4;
    reply->width = (int)image.getSize().x;
    reply->height = (int)image.getSize().y;
    if (size == 0) return true;
    if (store && size <= kStoreSize) {
        memcpy(store, image.getPixelsPtr(), size);
        reply->inStore = 1;
        return true;
    }
    const bool decodedThere = kept->at && image.getPixelsPtr() == kept->at;
    if (decodedThere) return true;
    if (PixelSinkInUse()) {
        // Something other than the pixels lives in the kept memory: it is left to that, and
        // the pixels get memory of their own.
        if (kept->fd >= 0) close(kept->fd);
        *kept = Kept();
    }
    if (kept->at && kept->size == size) {
        memcpy(kept->at, image.getPixelsPtr(), size);
        return true;
    }
    kept->Drop();
    // Written rather than mapped and copied: the system then fills each new page once,
    // where a mapping would have it cleared first.
    int fd = memfd_create("velk-picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    const char* from = reinterpret_cast<const char*>(image.getPixelsPtr());
    for (std::size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, from + done, size - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += (std::size_t)n;
    }
    kept->fd = fd;
    kept->size = size;
    return true;
}

// Decodes the file of a request into `image`; the reply's `loaded` where it did not load.
// `bytes` keeps the file's bytes where they were read here; `sink`, where given, is memory
// that large pixels may be decoded into.
bool DecodeRequest(const Request& r, int file, void* store, Kept* sink, PictureBytes* bytes, sf::Image* image,
                   Reply* reply) {
    const unsigned char* b = nullptr;
    std::size_t size = 0;
    if (r.inStore) {
        if (!store || r.fileSize < 0 || r.fileSize > (long long)kInlineSize) {
            reply->loaded = 2; // no store to read it from
            return false;
        }
        // Read where it lies: the engine writes there only while no request runs.
        b = static_cast<const unsigned char*>(store) + kStoreSize;
        size = (std::size_t)r.fileSize;
    } else {
        if (file < 0 || !ReadPictureBytes(file, r.fileSize, bytes)) return false;
        b = reinterpret_cast<const unsigned char*>(bytes->data.get());
        size = bytes->size;
    }
    // A file the decoder would spin on costs no time limit: it is damaged already.
    if (HdrSpinsAtItsEnd(b, size)) {
        reply->loaded = 3;
        return false;
    }
    // Pixels past the store, of a size the header tells, are decoded into shared memory
    // (see pixelsink.h): the library's own buffer for them is that memory.
    // Not where a limit from outside cuts the budget: the memory is mapped for the whole
    // decode, where the library's buffer would take the room only at its end.
    PictureClaim claim = ReadPictureClaim(b, size, true);
    unsigned long long told = 0;
    if (claim.known && claim.width > 0 && claim.height > 0 && claim.height <= r.claimedPixels / claim.width)
        told = (unsigned long long)claim.width * (unsigned long long)claim.height * 4;
    if (sink && told > kStoreSize && sink->Fit((std::size_t)told)) ArmPixelSink(sink->at, (std::size_t)told);
    bool loaded;
    try {
        loaded = image->loadFromMemory(b, size);
    } catch (...) {
        loaded = false;
    }
    DisarmPixelSink();
    return loaded;
}

[[noreturn]] void Serve(int socket) {
    if (!DieQuietly()) _exit(1);
    // A picture the decoder hangs on must not outlive the engine that gave up on it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const long long base = AddressSpaceInUse();
    void* store = nullptr;
    Kept kept; // given back after a second without a request
    for (;;) {
        if (kept.fd >= 0) {
            pollfd p = {socket, POLLIN, 0};
            int ready;
            while ((ready = poll(&p, 1, 1000)) < 0 && errno == EINTR) {
            }
            if (ready == 0) kept.Drop();
        }
        Envelope<Request> in;
        int fds[2];
        ssize_t n = Receive(socket, &in, fds);
        if (n <= 0) _exit(0); // the engine is gone
        const bool whole = n == (ssize_t)sizeof in.body;
        const int file = whole && !in.body.inStore ? fds[0] : -1;
        const int storeFd = whole && in.body.storeFollows ? fds[in.body.inStore ? 0 : 1] : -1;
        if (storeFd >= 0 && !store) {
            void* at = mmap(nullptr, kStoreMapped, PROT_READ | PROT_WRITE, MAP_SHARED, storeFd, 0);
            if (at != MAP_FAILED) store = at;
        }
        for (int fd : fds)
            if (fd >= 0 && fd != file) close(fd);
        // Memory kept for a picture of another size is given back before this decode, whose
        // memory limit leaves room for its own pixels only.
        if (!whole || in.body.claimedPixels < 0 || (unsigned long long)in.body.claimedPixels * 4 != kept.size)
            kept.Drop();
        // The decode's memory is given back after the reply, while the engine uploads.
        Reply reply = {};
        PictureBytes bytes;
        sf::Image image;
        if (whole) {
            // Memory kept eats into a budget cut short from outside: the decode comes first.
            const bool roomy = LimitAddressSpace(base, in.body);
            if (!roomy) kept.Drop();
            if (DecodeRequest(in.body, file, store, roomy ? &kept : nullptr, &bytes, &image, &reply))
                reply.loaded = Deliver(image, store, &reply, &kept) ? 1 : 2;
        }
        if (file >= 0) close(file);
        Envelope<Reply> out;
        out.body = reply;
        bool own = reply.loaded == 1 && !reply.inStore && kept.fd >= 0;
        out.Attach(&kept.fd, own ? 1 : 0);
        n = sendmsg(socket, &out.message, MSG_NOSIGNAL);
        if (n != (ssize_t)sizeof out.body) _exit(0);
        if (kept.fd >= 0 && !kept.at) {
            void* at = mmap(nullptr, kept.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, kept.fd, 0);
            kept.at = at == MAP_FAILED ? nullptr : at;
        }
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

// This thread and the helper on the processor this thread runs on, for as long as it lives;
// then this thread may run anywhere it could before.
class SharedProcessor {
  public:
    // `helperCpu` is where the helper was put last (-1: nowhere yet). A large picture's
    // decode outweighs the switches: the helper then runs wherever this thread may, so that
    // it can move to an idle processor.
    SharedProcessor(pid_t helper, int* helperCpu, bool small) {
        int cpu = sched_getcpu();
        pinned = cpu >= 0 && sched_getaffinity(0, sizeof before, &before) == 0;
        if (pinned && !small && *helperCpu != -1 && sched_setaffinity(helper, sizeof before, &before) == 0)
            *helperCpu = -1;
        pinned = pinned && small;
        if (!pinned) return;
        cpu_set_t here;
        CPU_ZERO(&here);
        CPU_SET(cpu, &here);
        pinned = sched_setaffinity(0, sizeof here, &here) == 0;
        if (cpu != *helperCpu) *helperCpu = sched_setaffinity(helper, sizeof here, &here) == 0 ? cpu : -1;
    }
    ~SharedProcessor() {
        if (pinned) sched_setaffinity(0, sizeof before, &before);
    }
    SharedProcessor(const SharedProcessor&) = delete;
    SharedProcessor& operator=(const SharedProcessor&) = delete;

  private:
    cpu_set_t before;
    bool pinned = false;
};

bool PlatformLacks(int error) {
    return error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR || error == ELOOP ||
           error == ENOSYS || error == EPERM;
}

} // namespace

namespace {

// The file's first `size` bytes into `to`, or as many as it holds where it shrank meanwhile.
std::size_t ReadUpTo(int fd, char* to, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, to + got, size - got, (off_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (std::size_t)n;
    }
    return got;
}

} // namespace

bool ReadPictureBytes(int fd, long long size, PictureBytes* bytes) {
    if (size < 0 || size > 0x7fffffffLL) return false;
    bytes->data.reset(new (std::nothrow) char[size ? (std::size_t)size : 1]);
    if (!bytes->data) return false;
    bytes->size = ReadUpTo(fd, bytes->data.get(), (std::size_t)size);
    return true;
}

DecodedPixels::~DecodedPixels() {
    if (size) munmap(base, size);
}

class PictureHelper {
  public:
    ~PictureHelper() {
        if (store) munmap(store, kStoreMapped);
        if (storeFd >= 0) close(storeFd);
    }

    PictureDecode Decode(int fd, long long fileSize, long long claimedPixels, DecodedPixels* out) {
        std::unique_lock<std::mutex> hold(lock);
        if (!SharedMemoryWorks()) return PictureDecode::Unavailable;
        // A helper that died between requests (killed from outside, say) is no verdict on
        // this file: a death counts only when a fresh helper dies on it too.
        for (int attempt = 0;; ++attempt) {
            bool timedOut = false;
            bool fresh = !process.Running();
            int error = process.Start();
            if (error) return PlatformLacks(error) ? PictureDecode::Unavailable : PictureDecode::NoResources;
            PictureDecode result;
            if (Ask(fd, fileSize, claimedPixels, fresh, out, &timedOut, &result)) {
                // The pixels stay where they are until the next request: in the store, or in
                // the shared memory the helper keeps for the next large picture.
                if (result == PictureDecode::Loaded) out->hold = std::move(hold);
                return result;
            }
            process.Stop();
            if (timedOut || attempt == 1) return PictureDecode::Damaged;
        }
    }

  private:
    std::mutex lock;
    HelperProcess process{kHelperName};
    int storeFd = -1;
    void* store = nullptr;
    int helperCpu = -1;

    static bool SharedMemoryWorks() {
        static const bool works = [] {
            int fd = memfd_create("velk-probe", MFD_CLOEXEC);
            if (fd >= 0) close(fd);
            return fd >= 0 || (errno != ENOSYS && errno != EINVAL);
        }();
        return works;
    }

    // False where the helper died or ran out of time.
    bool Ask(int fd, long long fileSize, long long claimedPixels, bool fresh, DecodedPixels* out, bool* timedOut,
             PictureDecode* result) {
        if (storeFd < 0) {
            void* at;
            storeFd = MakeShared(kStoreMapped, PROT_READ | PROT_WRITE, &at);
            if (storeFd >= 0) store = at;
        }
        Envelope<Request> request;
        request.body.fileSize = fileSize;
        request.body.claimedPixels = claimedPixels;
        request.body.storeFollows = fresh && storeFd >= 0;
        if (store && fileSize >= 0 && fileSize <= (long long)kInlineSize) {
            PlaceInStore(fd, fileSize, &request.body);
        }
        int fds[2] = {fd, storeFd};
        if (request.body.inStore) fds[0] = storeFd;
        request.Attach(fds, (request.body.inStore ? 0 : 1) + request.body.storeFollows);
        // The helper and this thread, which only waits meanwhile, share one processor for
        // the request: the request and the reply then each cost a switch instead of waking
        // another processor (about 0.1 ms each on a virtual machine, most of a small
        // picture's time).
        if (fresh) helperCpu = -1;
        SharedProcessor shared(process.Pid(), &helperCpu, claimedPixels <= (long long)(kStoreSize / 4));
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
        int pixels[2];
        n = Receive(process.Socket(), &reply, pixels);
        if (pixels[1] >= 0) close(pixels[1]);
        if (n != (ssize_t)sizeof reply.body) {
            if (pixels[0] >= 0) close(pixels[0]);
            return false;
        }
        *result = Take(reply.body, pixels[0], out);
        return true;
    }

    // The file's bytes into the store, as many as it holds (fewer where it shrank meanwhile).
    void PlaceInStore(int fd, long long fileSize, Request* request) {
        request->fileSize = (long long)ReadUpTo(fd, static_cast<char*>(store) + kStoreSize, (std::size_t)fileSize);
        request->inStore = 1;
    }

    PictureDecode Take(const Reply& reply, int pixels, DecodedPixels* out) {
        if (reply.loaded != 1 || reply.width < 0 || reply.height < 0) {
            if (pixels >= 0) close(pixels);
            return reply.loaded == 2   ? PictureDecode::NoResources
                   : reply.loaded == 3 ? PictureDecode::Damaged
                                       : PictureDecode::Refused;
        }
        std::size_t size = (std::size_t)reply.width * (std::size_t)reply.height * 4;
        out->width = reply.width;
        out->height = reply.height;
        if (size == 0 || (reply.inStore && store && size <= kStoreSize)) {
            if (pixels >= 0) close(pixels);
            out->base = size ? store : nullptr;
            return PictureDecode::Loaded;
        }
        // The upload's scaling (GLU's, for sides that are not powers of two) reads one pixel
        // past the last, which weighs nothing in the result: the pixels are mapped at the
        // start of a range a page longer, whose rest reads as zeros, not up to memory that
        // may not be readable. (Pixels in the store have the file's room after them.)
        const std::size_t page = (std::size_t)sysconf(_SC_PAGESIZE);
        const std::size_t span = (size + page - 1) / page * page + page;
        struct stat st;
        void* at = MAP_FAILED;
        if (pixels >= 0 && fstat(pixels, &st) == 0 && (unsigned long long)st.st_size >= size) {
            void* range = mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (range != MAP_FAILED) {
                at = mmap(range, size, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, pixels, 0);
                if (at == MAP_FAILED) munmap(range, span);
            }
        }
        if (pixels >= 0) close(pixels);
        if (at == MAP_FAILED) return PictureDecode::NoResources;
        out->base = at;
        out->size = span;
        return PictureDecode::Loaded;
    }
};

PictureDecode DecodeElsewhere(int fd, long long fileSize, long long claimedPixels, DecodedPixels* out) {
    static PictureHelper helper;
    return helper.Decode(fd, fileSize, claimedPixels, out);
}
