// libFuzzer target for sound and music files, the engine's whole path with the sound
// library in it: each input, written as a file, is loaded as a sound (judged, loaded by the
// library's loader, handed to OpenAL's null device) and opened as music (judged, opened by
// the library, then read and rewound as the player reads it). A sound that loads must load
// to the very samples of the library's own loadFromFile: the judgement may refuse a file,
// never change one.
#include "audioSfml.h"
#include "errfilter.h"
#include "soundfile.h"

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

// In $TMPDIR where set (fuzz/run.sh points it at a folder in memory that it removes
// afterwards), else in memory where the system offers it.
static char scratchDir[4096];
static std::string path;

static void RemoveScratch() {
    remove(path.c_str());
    rmdir(scratchDir);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ALSOFT_DRIVERS", "null", 1); // before the first OpenAL call
    for (const char* base : {(const char*)getenv("TMPDIR"), "/dev/shm", "/tmp"}) {
        if (!base || !*base) continue;
        snprintf(scratchDir, sizeof scratchDir, "%s/velk_fuzz_sound_XXXXXX", base);
        if (mkdtemp(scratchDir)) break;
        scratchDir[0] = 0;
    }
    if (!scratchDir[0]) abort();
    path = std::string(scratchDir) + "/in";
    atexit(RemoveScratch);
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
