// pixelsink: where the picture helper's decoder puts a picture's pixels. The library
// allocates their buffer itself, through operator new, and copies the decode into it; armed
// with shared memory of their size, that allocation is the shared memory, so the pixels reach
// the engine without one more copy. Unarmed (always, outside the helper), operator new and
// delete are the standard library's: malloc and free.
#pragma once

#include <cstddef>

// Defined where this program's allocation functions are the sink's. Not under the address
// sanitizer: its own, with their checks of allocations and deletes that do not pair, stay,
// and large pictures are copied once more there.
#if defined(__SANITIZE_ADDRESS__)
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define VELK_PIXEL_SINK 1
#endif
#else
#define VELK_PIXEL_SINK 1
#endif

// Until disarmed, this thread's next allocation of exactly `size` bytes is `at`. Not while
// the sink is in use.
void ArmPixelSink(void* at, std::size_t size);
void DisarmPixelSink();
// Whether an allocation made in the sink is still alive (until its delete).
bool PixelSinkInUse();
