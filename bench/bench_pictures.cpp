// Cost of loading a picture into a GL texture through the engine's Texture::Load, beside
// plain in-process paths in the same run, each with the upload Texture::Load makes
// (glTexImage2D, then gluBuild2DMipmaps): the engine's former one (the whole file read, then
// sf::Image::loadFromMemory), the library's sf::Image::loadFromFile, and, where Debian's stb
// is there, stb's own stbi_load. Cases: 200 different 64x64 PNGs, one
// 4096x4096 PNG and one 4096x4096 JPEG, made at the start from a deterministic gradient
// with noise (so they compress as photographs do, not as flat colour). Every texture is
// deleted after its load, by each loader alike.
//
// Time is the benchmark's. Memory is measured in a fresh child per repetition (this binary
// run again with --peak, making the same loads as a timed repetition), the GL window open
// before, in ways that treat a decoding helper process alike with the engine's own:
//   peak_MB  the rise over the loads of the proportional set size (Pss) of the child and all
//            its live descendants together, sampled every millisecond: pages a helper shares
//            with the engine (the pixels handed over in shared memory, the libraries) count
//            once, as they cost once;
//   total_MB the peak of that same sum, the whole program's with its helper, not only the
//            rise over the loads;
//   hwm_MB   the rise of the child's own peak resident memory (VmHWM, reset once the window
//            is open) plus the whole peak of every descendant alive when the loads are done
//            (read from /proc before the child ends): shared pages count in each process,
//            and the peaks are added though they need not coincide, so an upper bound.
// The loaders' repetitions run interleaved in a random order (unless
// --benchmark_enable_random_interleaving is given otherwise), so that the machine's drift
// over the run weighs on every loader alike.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24" where there is no display.
#include "materials.h"

#include <GL/glu.h>
#include <SFML/Graphics/Image.hpp>
#include <SFML/OpenGL.hpp>
#include <SFML/System/Err.hpp>
#include <SFML/Window.hpp>
#include <benchmark/benchmark.h>
#ifdef VELK_BENCH_STB
#include <stb/stb_image.h>
#endif

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// `iterations`: loads of the case's files one after another in a repetition, timed and
// measured alike; enough that a repetition of the small pictures, too, lasts about a second
// rather than a moment a burst of the machine's other work could fill.
struct Case {
    const char* name;
    const char* ext;
    unsigned size;
    int files;
    int iterations;
};
const Case kCases[] = {
    {"png_64_x200", "png", 64, 200, 30},
    {"png_4096", "png", 4096, 1, 3},
    {"jpg_4096", "jpg", 4096, 1, 3},
};

std::string gDir;

std::string FileOf(const Case& c, int i) {
    return gDir + "/" + c.name + "_" + std::to_string(i) + "." + c.ext;
}

bool MakeFiles() {
    char pattern[] = "/tmp/velk-bench-pictures-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    gDir = pattern;
    for (const Case& c : kCases)
        for (int i = 0; i < c.files; i++) {
            sf::Image image;
            image.create(c.size, c.size);
            unsigned s = 12345u + (unsigned)i * 7919u;
            for (unsigned y = 0; y < c.size; y++)
                for (unsigned x = 0; x < c.size; x++) {
                    s = s * 1103515245u + 12345u;
                    int noise = (int)((s >> 16) & 31) - 16;
                    auto at = [&](unsigned v) { return (sf::Uint8)std::min(255, std::max(0, (int)v + noise)); };
                    image.setPixel(x, y, sf::Color(at(x * 255 / c.size), at(y * 255 / c.size),
                                                   at((x + y + (unsigned)i * 9) * 127 / c.size), 255));
                }
            if (!image.saveToFile(FileOf(c, i))) return false;
        }
    return true;
}

// Who loads: the engine; the engine's old in-process path (the whole file read, decoded
// from memory by the library, uploaded); the library's own file loader and stb's, each with
// that upload.
const char* const kLoaders[] = {"velk", "inprocess", "sfml", "stb"};
#ifdef VELK_BENCH_STB
const int kLoaderCount = 4;
#else
const int kLoaderCount = 3;
#endif

// What Texture::Load did after its decode, for the peers.
void Upload(int width, int height, const unsigned char* data) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, width, height, GL_RGBA, GL_UNSIGNED_BYTE, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDeleteTextures(1, &id);
}

bool LoadOnce(int loader, const std::string& path) {
    if (loader == 0) {
        Texture t;
        if (!t.Load(path.c_str(), false)) return false;
        glDeleteTextures(1, &t.textureId);
        return true;
    }
    if (loader == 1) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return false;
        fseek(f, 0, SEEK_END);
        std::vector<char> bytes((std::size_t)std::max(0L, ftell(f)));
        fseek(f, 0, SEEK_SET);
        bool read = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        fclose(f);
        sf::Image image;
        if (!read) return false;
        if (bytes.empty() || !image.loadFromMemory(bytes.data(), bytes.size())) return false;
        Upload((int)image.getSize().x, (int)image.getSize().y, image.getPixelsPtr());
        return true;
    }
    if (loader == 2) {
        sf::Image image;
        if (!image.loadFromFile(path)) return false;
        Upload((int)image.getSize().x, (int)image.getSize().y, image.getPixelsPtr());
        return true;
    }
#ifdef VELK_BENCH_STB
    int w, h, n;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) return false;
    Upload(w, h, px);
    stbi_image_free(px);
    return true;
#else
    return false;
#endif
}

bool OpenWindow() {
    sf::ContextSettings settings;
    settings.depthBits = 24;
    settings.majorVersion = 2;
    settings.minorVersion = 0;
    static sf::Window* window =
        new sf::Window(sf::VideoMode(64, 64, 32), "bench_pictures", sf::Style::None, settings);
    return window->setActive(true);
}

long StatusKB(const std::string& status, const char* field) {
    FILE* f = fopen(status.c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) kb = atol(line + n);
    fclose(f);
    return kb;
}

// The live descendants of `pid` (parents read from /proc/*/status: not every kernel lists a
// task's children).
std::vector<int> Descendants(int pid) {
    std::vector<int> children;
    DIR* d = opendir("/proc");
    if (!d) return children;
    while (dirent* e = readdir(d)) {
        int other = atoi(e->d_name);
        if (other > 0 && StatusKB("/proc/" + std::string(e->d_name) + "/status", "PPid:") == pid)
            children.push_back(other);
    }
    closedir(d);
    for (size_t i = 0, n = children.size(); i < n; i++)
        for (int grandchild : Descendants(children[i])) children.push_back(grandchild);
    return children;
}

long PssKB(int pid) {
    return StatusKB("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
}

// Samples the Pss of this process and its descendants until stopped; the descendants are
// looked for again every 20 samples (a helper may start, or start again, at any load).
struct PssSampler {
    std::atomic<bool> stop{false};
    long peak = 0;
    std::thread thread;
    long Now(const std::vector<int>& others) {
        long kb = PssKB(getpid());
        for (int o : others) kb += std::max(0L, PssKB(o));
        return kb;
    }
    void Start() {
        thread = std::thread([this] {
            std::vector<int> others;
            for (int n = 0; !stop; n++) {
                if (n % 20 == 0) others = Descendants(getpid());
                peak = std::max(peak, Now(others));
                usleep(1000);
            }
            peak = std::max(peak, Now(Descendants(getpid())));
        });
    }
    long Stop() {
        stop = true;
        thread.join();
        return peak;
    }
};

// The child: how many kB the loads cost at their peak, both ways (see the top of the file).
int PeakChild(int loader, int c) {
    sf::err().rdbuf(nullptr); // the window's notes would go to the benchmark's output, once a child
    if (!OpenWindow()) return 2;
    FILE* reset = fopen("/proc/self/clear_refs", "w"); // "5" resets the peak to the current size
    if (!reset || fputs("5", reset) < 0 || fclose(reset) != 0) return 2;
    long rssBase = StatusKB("/proc/self/status", "VmRSS:");
    PssSampler sampler;
    long pssBase = sampler.Now(Descendants(getpid()));
    sampler.Start();
    for (int round = 0; round < kCases[c].iterations; round++)
        for (int i = 0; i < kCases[c].files; i++)
            if (!LoadOnce(loader, FileOf(kCases[c], i))) return 3;
    long pssPeak = sampler.Stop();
    long hwm = StatusKB("/proc/self/status", "VmHWM:") - rssBase;
    for (int d : Descendants(getpid())) hwm += std::max(0L, StatusKB("/proc/" + std::to_string(d) + "/status", "VmHWM:"));
    printf("%ld %ld %ld\n", pssPeak - pssBase, hwm, pssPeak);
    fflush(stdout);
    // A helper left to die with this child would give back its memory while the next timed
    // repetition runs: it is ended and reaped here, before the benchmark goes on.
    for (int d : Descendants(getpid())) {
        kill(d, SIGKILL);
        waitpid(d, nullptr, 0);
    }
    return 0;
}

struct Peaks {
    double pss, hwm, total; // MB, negative where the child failed
};

Peaks PeakMB(int loader, int c) {
    char cmd[512];
    snprintf(cmd, sizeof cmd, "/proc/%d/exe --peak %d %d %s", (int)getpid(), loader, c, gDir.c_str());
    FILE* p = popen(cmd, "r");
    long pss = -1, hwm = -1, total = -1;
    if (!p || fscanf(p, "%ld %ld %ld", &pss, &hwm, &total) != 3) pss = hwm = total = -1;
    if (p && pclose(p) != 0) pss = hwm = total = -1;
    return {pss / 1024.0, hwm / 1024.0, total / 1024.0};
}

void BM_Load(benchmark::State& state, int loader, int c) {
    std::vector<std::string> files;
    for (int i = 0; i < kCases[c].files; i++) files.push_back(FileOf(kCases[c], i));
    for (auto _ : state)
        for (const std::string& f : files)
            if (!LoadOnce(loader, f)) {
                state.SkipWithError("the picture did not load");
                return;
            }
    Peaks mb = PeakMB(loader, c);
    if (mb.total < 0) state.SkipWithError("the peak memory child failed");
    state.counters["peak_MB"] = mb.pss;
    state.counters["hwm_MB"] = mb.hwm;
    state.counters["total_MB"] = mb.total;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "--peak") == 0) {
        gDir = argv[4];
        return PeakChild(atoi(argv[2]), atoi(argv[3]));
    }
    for (int c = 0; c < (int)(sizeof kCases / sizeof kCases[0]); c++)
        for (int loader = 0; loader < kLoaderCount; loader++)
            benchmark::RegisterBenchmark((std::string(kCases[c].name) + "/" + kLoaders[loader]).c_str(), BM_Load,
                                         loader, c)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(kCases[c].iterations)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char* a) {
            return strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
        }))
        args.insert(args.begin() + 1, interleave);
    int count = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data()); // ends the process on --help
    if (!OpenWindow()) {
        fprintf(stderr, "bench_pictures: no GL window (run under xvfb-run where there is no display)\n");
        return 1;
    }
    if (!MakeFiles()) {
        fprintf(stderr, "bench_pictures: could not make the pictures\n");
        if (!gDir.empty()) system(("rm -rf '" + gDir + "'").c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
