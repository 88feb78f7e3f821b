// The driver of fuzz/picture_campaign.sh (see there for use). One binary, three modes:
//   mutate SEED COUNT OUTDIR PICTURE...   writes COUNT damaged copies, spread evenly over the
//                                         pictures, each with 1 to 8 bytes changed at random
//                                         positions to random other values; the same seed
//                                         gives the same files. Prints their paths.
//   supervise LIST FIRST END LIMIT_MS RESULTS
//                                         loads LIST's lines FIRST..END-1 in a loader child
//                                         and writes one result line a file to RESULTS. A
//                                         loader that dies, or takes longer than twice the
//                                         time limit and a second on one file, is recorded
//                                         against that file only and started again after
//                                         it. The time limit is the engine's own for each
//                                         file where the engine tells it, else LIMIT_MS.
//   load LIST FIRST END LIMIT_MS          the loader: one GL window, then the engine's own
//                                         Texture::Load on each file in turn, reporting on
//                                         standard output before each (with its time limit)
//                                         and after.
// Result lines: "<index> <loaded|refused|crashed|froze> <ms> <time limit ms> <detail>".
#include "materials.h"
#if __has_include("picturedecode.h")
#include "picturedecode.h"
#define VELK_PICTURE_LIMIT 1
#endif

#include <SFML/OpenGL.hpp>
#include <SFML/Window.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// splitmix64: the same sequence with every compiler and library, unlike std's distributions.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t n) { return Next() % n; }
};

bool ReadAll(const char* path, std::vector<unsigned char>& out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    out.clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::vector<std::string> ReadList(const char* path) {
    std::vector<std::string> lines;
    FILE* f = fopen(path, "r");
    if (!f) return lines;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        lines.push_back(line);
    }
    fclose(f);
    return lines;
}

int Mutate(uint64_t seed, long count, const char* outDir, int n, char** pictures) {
    for (int p = 0; p < n; p++) {
        std::vector<unsigned char> original;
        if (!ReadAll(pictures[p], original) || original.empty()) {
            fprintf(stderr, "picture_campaign: cannot read %s\n", pictures[p]);
            return 1;
        }
        std::string base = pictures[p];
        base = base.substr(base.find_last_of('/') + 1);
        std::string dot = base.substr(base.find_last_of('.'));
        std::string stem = base.substr(0, base.size() - dot.size());
        long copies = count / n + (p < count % n ? 1 : 0);
        for (long c = 0; c < copies; c++) {
            // Each copy from its own stream: any one copy can be made again alone.
            Rng rng{seed * 0x100000001b3ull ^ ((uint64_t)p << 40) ^ (uint64_t)c};
            std::vector<unsigned char> bytes = original;
            int changes = 1 + (int)rng.Below(8);
            for (int k = 0; k < changes; k++) {
                size_t at = rng.Below(bytes.size());
                bytes[at] ^= (unsigned char)(1 + rng.Below(255)); // never the same value
            }
            char name[4096];
            snprintf(name, sizeof name, "%s/%s-%06ld%s", outDir, stem.c_str(), c, dot.c_str());
            FILE* f = fopen(name, "wb");
            if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
                fprintf(stderr, "picture_campaign: cannot write %s\n", name);
                return 1;
            }
            puts(name);
        }
    }
    return 0;
}

// The engine's time limit for decoding this file, reckoned as Texture::Load reckons it: from
// the size its header claims, or from GL's largest texture where the header does not tell.
long LimitMs(const std::string& file, long fallback) {
#ifdef VELK_PICTURE_LIMIT
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    unsigned char header[65536];
    FILE* f = fopen(file.c_str(), "rb");
    if (!f) return fallback;
    size_t got = fread(header, 1, sizeof header, f);
    fclose(f);
    PictureClaim claim = ReadPictureClaim(header, got, got < sizeof header);
    long long claimed = PixelsToAllow(claim, largest);
    return (long)PictureTimeLimitMs(claimed);
#else
    (void)file;
    return fallback;
#endif
}

int LoadAll(const char* list, long first, long end, long fallbackLimitMs) {
    std::vector<std::string> files = ReadList(list);
    sf::ContextSettings settings;
    settings.depthBits = 24;
    settings.majorVersion = 2;
    settings.minorVersion = 0;
    sf::Window window(sf::VideoMode(64, 64, 32), "picture campaign", sf::Style::None, settings);
    if (!window.setActive(true)) return 2;
    for (long i = first; i < end && i < (long)files.size(); i++) {
        printf("B %ld %ld\n", i, LimitMs(files[i], fallbackLimitMs));
        fflush(stdout);
        Texture t;
        bool ok = t.Load(files[i].c_str(), false);
        // The engine keeps its textures for good; thousands of them here would only measure
        // the GL driver's memory.
        if (ok && t.textureId) glDeleteTextures(1, &t.textureId);
        while (glGetError() != GL_NO_ERROR) {
        }
        printf("E %ld %d\n", i, ok ? 1 : 0);
        fflush(stdout);
    }
    return 0;
}

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::string Describe(int status) {
    char s[64];
    if (WIFSIGNALED(status))
        snprintf(s, sizeof s, "signal=%d(%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        snprintf(s, sizeof s, "status=%d", WEXITSTATUS(status));
    for (char* c = s; *c; c++)
        if (*c == ' ') *c = '_';
    return s;
}

int Supervise(const char* list, long first, long end, long fallbackLimitMs, const char* resultsPath) {
    FILE* results = fopen(resultsPath, "a");
    if (!results) return 2;
    setvbuf(results, nullptr, _IOLBF, 0);
    long next = first;
    int startFailures = 0;
    while (next < end) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return 2;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::string a = std::to_string(next), b = std::to_string(end);
        std::string l = std::to_string(fallbackLimitMs);
        char* argv[] = {(char*)"picture_campaign", (char*)"load", (char*)list, (char*)a.c_str(),
                        (char*)b.c_str(), (char*)l.c_str(), nullptr};
        pid_t pid;
        int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) return 2;
        FILE* in = fdopen(fds[0], "r");
        long current = -1, limitMs = fallbackLimitMs, boundMs = 0;
        auto began = std::chrono::steady_clock::now();
        bool froze = false;
        char line[128];
        size_t have = 0;
        for (;;) {
            int wait = -1;
            if (current >= 0) {
                double left = boundMs - MsSince(began);
                if (left <= 0) {
                    froze = true;
                    break;
                }
                wait = (int)left + 1;
            }
            pollfd p{fds[0], POLLIN, 0};
            int r = poll(&p, 1, wait);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) continue; // the deadline is checked above
            ssize_t got = read(fds[0], line + have, sizeof line - 1 - have);
            if (got <= 0) break; // the loader ended
            have += (size_t)got;
            line[have] = 0;
            char* nl;
            while ((nl = strchr(line, '\n'))) {
                *nl = 0;
                long idx;
                int ok;
                long limit;
                if (sscanf(line, "B %ld %ld", &idx, &limit) == 2) {
                    current = idx;
                    began = std::chrono::steady_clock::now();
                    limitMs = limit;
                    boundMs = 2 * limitMs + 1000;
                } else if (sscanf(line, "E %ld %d", &idx, &ok) == 2) {
                    fprintf(results, "%ld %s %.1f %ld -\n", idx, ok ? "loaded" : "refused", MsSince(began),
                            limitMs);
                    current = -1;
                    next = idx + 1;
                    startFailures = 0;
                }
                size_t used = (size_t)(nl + 1 - line);
                memmove(line, nl + 1, have - used + 1);
                have -= used;
            }
        }
        if (froze) kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (in) fclose(in);
        if (current >= 0) {
            fprintf(results, "%ld %s %.1f %ld %s\n", current, froze ? "froze" : "crashed", MsSince(began),
                    limitMs, froze ? "killed_after_bound" : Describe(status).c_str());
            next = current + 1;
        } else if (next < end) {
            // Died between files (no display, no GL): not a finding of a file; give up soon.
            if (++startFailures >= 3) {
                fprintf(stderr, "picture_campaign: the loader cannot start (%s)\n", Describe(status).c_str());
                return 2;
            }
        }
    }
    fclose(results);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && strcmp(argv[1], "mutate") == 0)
        return Mutate(strtoull(argv[2], nullptr, 10), atol(argv[3]), argv[4], argc - 5, argv + 5);
    if (argc == 6 && strcmp(argv[1], "load") == 0)
        return LoadAll(argv[2], atol(argv[3]), atol(argv[4]), atol(argv[5]));
    if (argc == 7 && strcmp(argv[1], "supervise") == 0)
        return Supervise(argv[2], atol(argv[3]), atol(argv[4]), atol(argv[5]), argv[6]);
    fprintf(stderr, "usage: picture_campaign mutate SEED COUNT OUTDIR PICTURE... | "
                    "supervise LIST FIRST END LIMIT_MS RESULTS | load LIST FIRST END LIMIT_MS\n");
    return 2;
}
