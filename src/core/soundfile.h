// soundfile: a sound or music file opened once for the sound library's readers, and judged
// before they see it. Part of velkaudio, beside audioSfml.
#pragma once

#include <SFML/System/InputStream.hpp>

#include <memory>
#include <string>

// A file as the library's readers see it. Every look at it and its load go through one
// descriptor, so the file judged is the file decoded, whatever is renamed over its name
// meanwhile. Reads and seeks act as on a file opened by name: a seek past the end is
// allowed, and a read there delivers nothing.
class SoundFile : public sf::InputStream {
  public:
    SoundFile();
    ~SoundFile() override;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens a regular file. A missing or unreadable one is named in the library's own words
    // on its error stream; a folder, pipe or device is refused without a word (the decoders
    // spin for ever on a folder, and a pipe would hold the engine).
    bool Open(const char* path);
    // Takes over a descriptor of a regular file (closed here in any case).
    bool Adopt(int descriptor);
    int Descriptor() const { return fd; }
    // Bytes at the open.
    sf::Uint64 Size() const { return size; }

    sf::Int64 read(void* data, sf::Int64 count) override;
    sf::Int64 seek(sf::Int64 position) override;
    sf::Int64 tell() override { return position; }
    sf::Int64 getSize() override;

  private:
    int fd = -1;
    sf::Uint64 size = 0;
    sf::Int64 position = 0;
    std::unique_ptr<char[]> window; // the file's bytes from windowStart
    sf::Int64 windowStart = 0;
    sf::Int64 windowLength = 0;
};

// Most samples a sound buffer can hand to OpenAL: the library gives it the size in bytes
// as a 32-bit int, and a larger buffer is refused there after it has been decoded.
constexpr sf::Uint64 kMaxBufferSamples = 0x3FFFFFFF;

// Whether the library's loader may now decode the file whole into a sound buffer. Refused
// (false): a file one of its readers would crash on, one it cannot open (its complaint is
// on its error stream), one with no samples or a rate or channel count of 0 (which fail
// silently in its loader too), more samples than a buffer can hand to OpenAL, and a header
// claiming more than the file delivers. Only a claim the file's size makes believable is
// taken on trust; a larger one is first counted as the file delivers it. `trustBelievable`
// false counts every claim (for tests).
bool ReadyForSoundLoad(SoundFile& file, bool trustBelievable);

// Whether the library may open the file as a music stream: one that none of its readers
// crashes on, that it opens, and whose rate and channels a device plays.
bool ReadyForMusic(SoundFile& file);

// Rates and channel layouts that audio devices play (see soundfile.cpp).
bool PlayableStream(unsigned channels, unsigned rate);
