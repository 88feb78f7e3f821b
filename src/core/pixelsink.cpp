#include "pixelsink.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that no other thread's allocation can land in the sink or race on it.
thread_local void* tAt = nullptr;
thread_local std::size_t tSize = 0;
thread_local bool tArmed = false;
thread_local bool tInUse = false;

} // namespace

void ArmPixelSink(void* at, std::size_t size) {
    if (tInUse) return;
    tAt = at;
    tSize = size;
    tArmed = at != nullptr && size > 0;
}

void DisarmPixelSink() {
    tArmed = false;
}

bool PixelSinkInUse() {
    return tInUse;
}

#ifdef VELK_PIXEL_SINK

// Weak, so that a program with allocation functions of its own keeps them (its large pictures
// are then copied once more).
#define VELK_REPLACEABLE __attribute__((weak))

// The replaceable allocation functions, as the standard library has them, but for the sink.
// The array, aligned and nothrow forms end up here or keep to their own pairs.
VELK_REPLACEABLE void* operator new(std::size_t size) {
    if (__builtin_expect(tArmed, 0) && size == tSize && !tInUse) {
        tInUse = true;
        return tAt;
    }
    for (;;) {
        if (void* p = std::malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

VELK_REPLACEABLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

VELK_REPLACEABLE void operator delete(void* p) noexcept {
    if (__builtin_expect(tInUse, 0) && p == tAt) {
        tInUse = false;
        return;
    }
    std::free(p);
}

VELK_REPLACEABLE void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}

VELK_REPLACEABLE void operator delete(void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
}

#endif
