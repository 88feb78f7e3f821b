// libFuzzer target for pictures as Texture::Load takes them: the header reader, the refusal
// of a claim larger than the largest texture, the decode by sf::Image in the helper process
// (where the library's crashes and hangs end only the helper) and the pixels it hands back,
// read whole. The largest texture is 2048, as on a driver with small textures, so that a
// decode's time limit stays inside libFuzzer's timeout.
#include "picturedecode.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long long largest = 2048;
    PictureClaim claim = ReadPictureClaim(data, size);
    if (claim.known && (claim.width > largest || claim.height > largest)) return 0;
    int fd = memfd_create("fuzz-picture", MFD_CLOEXEC);
    if (fd < 0) abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += (size_t)n;
    }
    long long claimed = claim.known && claim.width >= 0 && claim.height >= 0 ? claim.width * claim.height
                                                                            : largest * largest;
    DecodedPixels pixels;
    if (DecodeElsewhere(fd, (long long)size, claimed, &pixels) == PictureDecode::Loaded) {
        // The header reader must tell the size the library decodes: a wrong one would refuse
        // a picture that fits or let through one that does not.
        if (claim.known && (claim.width != pixels.width || claim.height != pixels.height)) abort();
        unsigned sum = 0;
        const unsigned char* p = pixels.Data();
        for (size_t i = 0; p && i < (size_t)pixels.width * pixels.height * 4; ++i)
            sum += p[i];
        volatile unsigned keep = sum;
        (void)keep;
    }
    close(fd);
    return 0;
}
