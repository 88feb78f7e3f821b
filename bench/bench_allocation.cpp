// The program's own operator new and delete (which put a large picture's pixels in shared
// memory in the picture helper, and are malloc and free everywhere else) beside the standard
// library's, called alike through pointers: one size at a time, from a small object to a
// 4096x4096 picture's pixels, and a mixed batch held alive together.
#include "pixelsink.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstddef>
#include <new>
#include <vector>

namespace {

using NewFn = void* (*)(std::size_t);
using DeleteFn = void (*)(void*);

struct Functions {
    NewFn allocate = nullptr;
    DeleteFn release = nullptr;
};

Functions Ours() {
    return {static_cast<NewFn>(&::operator new), static_cast<DeleteFn>(&::operator delete)};
}

// The standard library's own, as defined in it, past the program's replacement.
Functions Library() {
    Functions f;
    if (void* lib = dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        f.allocate = reinterpret_cast<NewFn>(dlsym(lib, "_Znwm"));
        f.release = reinterpret_cast<DeleteFn>(dlsym(lib, "_ZdlPv"));
    }
    if (f.allocate == Ours().allocate) f = Functions(); // not the library's after all
    return f;
}

Functions Of(int which) {
    return which == 0 ? Ours() : Library();
}

void BM_NewDelete(benchmark::State& state, int which) {
    Functions f = Of(which);
    if (!f.allocate || !f.release) {
        state.SkipWithError("the standard library's operator new was not found");
        return;
    }
    benchmark::DoNotOptimize(PixelSinkInUse());
    const std::size_t size = (std::size_t)state.range(0);
    for (auto _ : state) {
        char* p = static_cast<char*>(f.allocate(size));
        p[size - 1] = 1; // a page of it is used
        benchmark::DoNotOptimize(p);
        f.release(p);
    }
}

// 1000 blocks of 8 bytes to 8 KiB alive at once, then given back.
void BM_Batch(benchmark::State& state, int which) {
    Functions f = Of(which);
    if (!f.allocate || !f.release) {
        state.SkipWithError("the standard library's operator new was not found");
        return;
    }
    std::vector<void*> blocks(1000);
    for (auto _ : state) {
        for (std::size_t k = 0; k < blocks.size(); ++k) blocks[k] = f.allocate(8u << (k % 11));
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) f.release(p);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_NewDelete, program, 0)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20)->Arg(64 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_NewDelete, library, 1)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20)->Arg(64 << 20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Batch, program, 0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Batch, library, 1)->Repetitions(5)->ReportAggregatesOnly(true);
