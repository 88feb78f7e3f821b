// libFuzzer target for picture files, the engine's whole path with the picture library in
// it: each input, written as a file, is loaded by Texture::Load into a GL texture, as the
// texture manager loads a script's picture. Needs a display (fuzz/run.sh gives it a virtual
// one). A picture that loads must be one the library reads from the same bytes, of the same
// size. Its pixels are not compared: from a truncated file the library hands back rows it
// never filled (6x666 pixels from the 8 bytes "P6\n6666"), different at every decode.
// A header claiming a large picture that GL can take (over 2048x2048 pixels) is left out:
// decoding and uploading it honestly costs seconds and gigabytes (12320x13102 pixels from a
// 341-byte TGA), which is what the engine promises for such a picture, not a finding.
#include "materials.h"
#include "picturedecode.h"
#include "scratchfile.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/OpenGL.hpp>
#include <SFML/Window.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

// Mesa and X keep their own allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX\nleak:libGL.so\nleak:libGLX_mesa\nleak:swrast_dri\nleak:libLLVM\n"
           "leak:libX11\nleak:libxcb\nleak:libdbus\n";
}

static std::string path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    path = MakeScratchFile("picture");
    // One window for the whole run, its context current throughout.
    sf::ContextSettings settings;
    settings.majorVersion = 2;
    settings.minorVersion = 0;
    static sf::Window* window = new sf::Window(sf::VideoMode(64, 64, 32), "fuzz", sf::Style::None, settings);
    if (!window->setActive(true)) abort();
    return 0;
}

// The library is not instrumented, so every input would look alike and libFuzzer would keep
// one seed of all the formats: each format's loaded and refused inputs count as coverage of
// their own.
template <int N> __attribute__((noinline)) void Seen() {
    asm volatile("");
}
template <int... N> void SeenOne(int k, std::integer_sequence<int, N...>) {
    ((k == N ? Seen<N>() : void()), ...);
}

static int FormatOf(const uint8_t* d, size_t n) {
    static const char* const magic[] = {"\x89PNG", "\xff\xd8", "BM", "GIF8", "8BPS", "#?", "P"};
    for (int k = 0; k < 7; k++)
        if (n >= strlen(magic[k]) && memcmp(d, magic[k], strlen(magic[k])) == 0) return k;
    return 7; // TGA has no magic
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
    static GLint largest = 0;
    if (!largest) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    PictureClaim claim = ReadPictureClaim(data, size, true);
    if (claim.known && claim.width <= largest && claim.height <= largest && claim.width * claim.height > 2048 * 2048)
        return 0;
    Texture t;
    bool loaded = t.Load(path.c_str(), false);
    SeenOne(FormatOf(data, size) * 2 + loaded, std::make_integer_sequence<int, 16>());
    if (loaded) {
        sf::Image image;
        if (!image.loadFromMemory(data, size)) __builtin_trap(); // loaded, so the library reads it
        unsigned w = image.getSize().x, h = image.getSize().y;
        if ((unsigned)t.width != w || (unsigned)t.height != h) __builtin_trap();
        // The header reader must tell the size the library decodes: a wrong one would refuse
        // a picture that fits or let through one that does not.
        if (claim.known && (claim.width != t.width || claim.height != t.height)) __builtin_trap();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &t.textureId);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    return 0;
}
