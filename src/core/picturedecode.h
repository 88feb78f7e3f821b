// picturedecode: pictures decoded by sf::Image in a helper process (see helperprocess.h),
// where a decoder that crashes, hangs or eats memory costs only that process; the pixels
// come back in shared memory, for the engine to upload straight from the mapping.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

// The size a picture's header claims, read as the picture library tells its formats apart
// (it tries them in a fixed order, by their first bytes). Not known where the first `n`
// bytes do not tell.
struct PictureClaim {
    bool known = false;
    long long width = 0;
    long long height = 0;
};
// `whole`: the bytes are the whole file, so where they end the library meets the file's end.
PictureClaim ReadPictureClaim(const unsigned char* bytes, std::size_t n, bool whole);

// Whether the library's Radiance reader would never end on this whole file: one that ends
// inside a run-length coded scanline (it reads counts of 0 from there on, for ever), as a
// file cut short does.
bool HdrSpinsAtItsEnd(const unsigned char* bytes, std::size_t n);

// The pixels a decode may take its limits from: the claim's, or those of the largest texture
// (`largest`, 0 where GL could not be asked) where the header does not tell.
long long PixelsToAllow(const PictureClaim& claim, long long largest);

// A picture file's bytes as the engine reads them for a decode: as many as it holds, or
// fewer where it shrank meanwhile. False where `size` is out of range or there is no memory.
struct PictureBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};
bool ReadPictureBytes(int fd, long long size, PictureBytes* bytes);

// How long a decode may take: 2 s, plus 0.2 microseconds a claimed pixel (the library
// decodes some 20 million pixels a second on one core, so an honest picture stays far
// inside, even loaded).
long long PictureTimeLimitMs(long long claimedPixels);

enum class PictureDecode {
    Loaded,
    Refused,     // the library does not read the file
    Damaged,     // the decoder ended its process (twice) or ran out of time
    Unavailable, // no helper on this platform: decode in the engine's process
    NoResources, // no descriptor, process or memory for the request: the picture did not load
};

// RGBA rows of width x height pixels, top row first, mapped read-only, with at least one
// pixel's room after them that reads.
class DecodedPixels {
  public:
    DecodedPixels() = default;
    ~DecodedPixels();
    DecodedPixels(const DecodedPixels&) = delete;
    DecodedPixels& operator=(const DecodedPixels&) = delete;
    const unsigned char* Data() const { return static_cast<const unsigned char*>(base); }
    int width = 0;
    int height = 0;

  private:
    friend class PictureHelper;
    void* base = nullptr;
    std::size_t size = 0; // of the range mapped for them, else in the store shared for every picture
    std::unique_lock<std::mutex> hold; // the helper's, while its pixels are read
};

// Decodes the regular file open at `fd` (`fileSize` bytes) as sf::Image reads a file from
// memory, within the time and memory that `claimedPixels` allows.
PictureDecode DecodeElsewhere(int fd, long long fileSize, long long claimedPixels, DecodedPixels* out);
