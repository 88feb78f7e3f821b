// libFuzzer target for sound and music files, the engine's whole path with the sound
// library in it: each input, written as a file, is loaded as a sound (judged, loaded by the
// library's loader, handed to OpenAL's null device) and opened as music (judged, opened by
// the library, then read and rewound as the player reads it). A sound that loads must load
// to the very samples of the library's own loadFromFile: the judgement may refuse a file,
// never change one. The readers drop an Ogg page or a FLAC frame header whose checksum does
// not hold, and the library is not instrumented: mutations that keep the checksums right
// are what reach its decoders, so most mutated inputs get them made anew.
#include "audioSfml.h"
#include "errfilter.h"
#include "soundfile.h"
#include "scratchfile.h"

#include <SFML/Audio/InputSoundFile.hpp>
#include <SFML/Audio/SoundBuffer.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

static std::string path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ALSOFT_DRIVERS", "null", 1); // before the first OpenAL call
    path = MakeScratchFile("sound");
    // The device stays open: the last sound object to go would close it, and every input
    // open it again.
    static sf::SoundBuffer holdsTheDevice;
    return 0;
}

// What the player reads: a second of samples at a time, from the start again at a loop.
static void ReadAsMusic() {
    SoundFile file;
    sf::InputSoundFile in;
    if (!file.Open(path.c_str()) || !in.openFromStream(file)) __builtin_trap(); // it opened as music
    std::vector<sf::Int16> second((size_t)in.getSampleRate() * in.getChannelCount());
    sf::Uint64 total = 0;
    while (total < (8u << 20) && in.read(second.data(), second.size()) > 0)
        total += second.size();
    in.seek(0);
    in.read(second.data(), second.size());
}

static unsigned Crc(const uint8_t* p, size_t n, unsigned poly, int width) {
    unsigned c = 0, top = 1u << (width - 1), mask = width == 32 ? ~0u : (1u << width) - 1;
    for (size_t i = 0; i < n; i++) {
        c ^= (unsigned)p[i] << (width - 8);
        for (int bit = 0; bit < 8; bit++)
            c = (c & top ? c << 1 ^ poly : c << 1) & mask;
    }
    return c;
}

// Every whole Ogg page gets its CRC-32, every FLAC frame header its CRC-8.
static void MakeChecksumsHold(uint8_t* d, size_t size) {
    for (size_t i = 0; i + 27 <= size; i++) {
        if (memcmp(d + i, "OggS", 4) != 0) continue;
        size_t segments = d[i + 26], end = i + 27 + segments;
        if (end > size) continue;
        for (size_t k = 0; k < segments; k++)
            end += d[i + 27 + k];
        if (end > size) continue;
        memset(d + i + 22, 0, 4);
        unsigned crc = Crc(d + i, end - i, 0x04c11db7u, 32);
        for (int k = 0; k < 4; k++)
            d[i + 22 + k] = (uint8_t)(crc >> (8 * k));
    }
    for (size_t i = 0; i + 6 <= size; i++) {
        if (d[i] != 0xFF || (d[i + 1] & 0xFE) != 0xF8) continue;
        size_t at = 5, lead = d[i + 4];
        for (uint8_t m = 0x80; lead & m && m > 1; m >>= 1)
            at += lead & (m >> 1) ? 1 : 0; // continuation bytes of the coded number, roughly
        unsigned blockSize = d[i + 2] >> 4, rate = d[i + 2] & 15;
        at += blockSize == 6 ? 1 : blockSize == 7 ? 2 : 0;
        at += rate == 12 ? 1 : rate == 13 || rate == 14 ? 2 : 0;
        if (i + at < size) d[i + at] = (uint8_t)Crc(d + i, at, 0x07, 8);
    }
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 4 != 0) MakeChecksumsHold(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    QuietLibraryErrors quiet; // every input is a complaint or two

    std::unique_ptr<AudioSampleBuffer> sound(SfmlAudioBackend()->NewBuffer());
    if (sound->LoadFromFile(path.c_str())) {
        sf::SoundBuffer theirs;
        if (!theirs.loadFromFile(path) || (long long)theirs.getSampleCount() != sound->SampleCount() ||
            memcmp(theirs.getSamples(), sound->Samples(), theirs.getSampleCount() * sizeof(sf::Int16)) != 0)
            __builtin_trap();
    }

    std::unique_ptr<MusicStream> music(SfmlAudioBackend()->NewMusic());
    if (music->OpenFromFile(path.c_str())) ReadAsMusic();
    return 0;
}
