// soundfile: one descriptor per sound file, and what is known of the file before the sound
// library decodes it.
#include "soundfile.h"

#include "soundtrial.h"
#include "wholefile.h"

#include <SFML/Audio/InputSoundFile.hpp>
#include <SFML/System/Err.hpp>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---- SoundFile ------------------------------------------------------------------------

namespace {
// The readers ask for a few bytes at a time (the WAV reader for one sample); the window
// spares a system call each.
constexpr sf::Int64 kWindow = 16 << 10;

sf::Int64 ReadAt(int fd, char* to, sf::Int64 count, sf::Int64 at) {
    sf::Int64 done = 0;
    while (done < count) {
        size_t ask = (size_t)std::min<sf::Int64>(count - done, SSIZE_MAX);
        ssize_t n = pread(fd, to + done, ask, (off_t)(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}
} // namespace

SoundFile::SoundFile() {}

SoundFile::~SoundFile() {
    if (fd >= 0) close(fd);
}

bool SoundFile::Open(const char* path) {
    if (!path || fd >= 0) return false;
    fd = OpenRegularFile(path);
    struct stat st;
    if (fd < 0) {
        if (stat(path, &st) != 0 || S_ISREG(st.st_mode))
            sf::err() << "Failed to open sound file \"" << path << "\" (couldn't open stream)" << std::endl;
        return false;
    }
    if (fstat(fd, &st) != 0) return false;
    size = (sf::Uint64)st.st_size;
    window.reset(new (std::nothrow) char[kWindow]);
    return window != nullptr;
}

bool SoundFile::Adopt(int descriptor) {
    struct stat st;
    if (descriptor < 0 || fd >= 0 || fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (descriptor >= 0) close(descriptor);
        return false;
    }
    fd = descriptor;
    size = (sf::Uint64)st.st_size;
    window.reset(new (std::nothrow) char[kWindow]);
    return window != nullptr;
}

sf::Int64 SoundFile::read(void* data, sf::Int64 count) {
    if (fd < 0 || count < 0) return -1;
    char* to = static_cast<char*>(data);
    sf::Int64 done = 0;
    while (done < count) {
        sf::Int64 at = position + done;
        if (at >= windowStart && at < windowStart + windowLength) {
            sf::Int64 n = std::min(count - done, windowStart + windowLength - at);
            memcpy(to + done, window.get() + (at - windowStart), (size_t)n);
            done += n;
            continue;
        }
        if (count - done >= kWindow) { // a large read goes straight to the caller
            sf::Int64 n = ReadAt(fd, to + done, count - done, at);
            done += n;
            break;
        }
        windowLength = ReadAt(fd, window.get(), kWindow, at);
        windowStart = at;
        if (windowLength == 0) break;
    }
    position += done;
    return done;
}

sf::Int64 SoundFile::seek(sf::Int64 to) {
    if (fd < 0 || to < 0) return -1;
    position = to;
    return position;
}

sf::Int64 SoundFile::getSize() {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 ? (sf::Int64)st.st_size : -1;
}

// ---- What the library's readers would make of a file ------------------------------------

namespace {

// Reads `n` little-endian bytes, all or none, as the WAV reader reads its fields.
bool Field(sf::InputStream& s, int n, sf::Uint32* value) {
    unsigned char b[4];
    if (s.read(b, n) != n) return false;
    *value = 0;
    for (int i = n - 1; i >= 0; i--)
        *value = *value << 8 | b[i];
    return true;
}

bool StartsAsWav(sf::InputStream& s) {
    char head[12];
    return s.seek(0) == 0 && s.read(head, 12) == 12 && memcmp(head, "RIFF", 4) == 0 &&
           memcmp(head + 8, "WAVE", 4) == 0;
}

// The library's WAV reader walks the chunks up to "data" and divides its size by the
// sample size of the last good "fmt " chunk, which is still 0 where "data" comes first:
// the process dies of SIGFPE. The walk here reads the same bytes in the same order.
struct WavWalk {
    bool wav = false;      // the file starts as a WAV file
    bool parses = false;   // as the reader's header parse succeeds
    bool divides0 = false; // the reader would divide by zero
    sf::Uint64 samples = 0;
};

WavWalk WalkWav(sf::InputStream& s) {
    static const unsigned char kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    WavWalk walk;
    unsigned bytesPerSample = 0;
    walk.wav = StartsAsWav(s);
    if (!walk.wav) return walk;
    for (;;) {
        char id[4];
        sf::Uint32 size;
        if (s.read(id, 4) != 4 || !Field(s, 4, &size)) return walk;
        sf::Int64 start = s.tell();
        if (start == -1) return walk;
        if (memcmp(id, "fmt ", 4) == 0) {
            sf::Uint32 format, channels, rate, byteRate, align, bits;
            if (!Field(s, 2, &format) || (format != 1 && format != 0xFFFE) || !Field(s, 2, &channels) ||
                !Field(s, 4, &rate) || !Field(s, 4, &byteRate) || !Field(s, 2, &align) || !Field(s, 2, &bits) ||
                (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return walk;
            bytesPerSample = bits / 8;
            if (format == 0xFFFE) {
                sf::Uint32 extension, valid, mask;
                unsigned char subformat[16];
                if (!Field(s, 2, &extension) || !Field(s, 2, &valid) || !Field(s, 4, &mask) ||
                    s.read(subformat, 16) != 16 || memcmp(subformat, kPcm, 16) != 0 || valid != bits)
                    return walk;
            }
            if (s.seek(start + size) == -1) return walk;
        } else if (memcmp(id, "data", 4) == 0) {
            walk.divides0 = bytesPerSample == 0;
            walk.parses = !walk.divides0;
            if (walk.parses) walk.samples = size / bytesPerSample;
            return walk;
        } else if (s.seek(start + size) == -1) {
            return walk;
        }
    }
}

// The library's FLAC reader converts frames of 8, 16, 24 and 32-bit samples and asserts on
// any other size: a 12- or 20-bit frame ends the process with SIGABRT, in a file whose
// STREAMINFO says 16 bits too. Which frames the decoder reaches only a decode tells; this
// looks at every place in the file where the header of such a frame could start (a sync
// code, fields the decoder takes, a CRC-8 that holds), and finds none in nearly every file.
class OddFlacFrames {
  public:
    // Only a file that starts with the marker, a tag or a frame passes the reader's check.
    // The reader's check, byte for byte up to its first complaint (libFLAC's search for the
    // marker, a stray start of an ID3 tag, a whole tag, or a frame's sync code): where it
    // takes the file, `metadata` is where the marker ends (0 for a file of frames only).
    static bool Possible(sf::InputStream& s, sf::Int64* metadata = nullptr) {
        static const char kMarker[] = "fLaC", kTag[] = "ID3";
        unsigned char x;
        unsigned i = 0, id = 0;
        if (s.seek(0) != 0) return false;
        for (;;) {
            if (s.read(&x, 1) != 1) return false;
            if (x == (unsigned char)kMarker[i]) {
                id = 0;
                if (++i == 4) {
                    if (metadata) *metadata = s.tell();
                    return true;
                }
                continue;
            }
            if (id >= 3) return false;
            if (x == (unsigned char)kTag[id]) {
                i = 0;
                if (++id == 3) {
                    unsigned char tag[7];
                    if (s.read(tag, 7) != 7) return false;
                    sf::Int64 skip = 0;
                    for (int k = 3; k < 7; k++)
                        skip = skip << 7 | (tag[k] & 0x7F);
                    if (s.seek(s.tell() + skip) == -1) return false;
                }
                continue;
            }
            unsigned char y;
            if (x != 0xFF || s.read(&y, 1) != 1) return false;
            if (metadata) *metadata = 0;
            return y >> 1 == 0x7C;
        }
    }

    // Whether frames that take their sample size from STREAMINFO could get one the reader
    // cannot convert: any STREAMINFO block of the chain (a later one replaces the first).
    static bool StreamInfoBad(sf::InputStream& s) {
        sf::Int64 at = 0;
        if (!Possible(s, &at) || at == 0) return true;
        bool seen = false;
        for (;;) {
            unsigned char head[4];
            if (s.seek(at) != at || s.read(head, 4) != 4) return true;
            sf::Int64 length = head[1] << 16 | head[2] << 8 | head[3];
            if ((head[0] & 0x7F) == 0) {
                unsigned char info[18];
                if (s.read(info, 18) != 18 || !Convertible((((info[12] & 1) << 4) | info[13] >> 4) + 1)) return true;
                seen = true;
            }
            if (head[0] & 0x80) return !seen;
            at += 4 + length;
        }
    }

    static bool Anywhere(sf::InputStream& s) {
        OddFlacFrames look;
        look.streamInfoBad = StreamInfoBad(s);
        std::vector<unsigned char> piece(kPiece + kHeader);
        std::size_t kept = 0; // bytes carried over from the piece before
        for (sf::Int64 next = 0;;) {
            sf::Int64 n = s.seek(next) == next ? s.read(piece.data() + kept, kPiece) : -1;
            if (n < 0) return true;
            next += n;
            std::size_t length = kept + (std::size_t)n;
            bool last = n < kPiece;
            // A header that may reach past this piece is looked at with the next one.
            std::size_t end = last ? length : length - kHeader;
            for (std::size_t i = 0; i < end; i++) {
                const void* p = memchr(piece.data() + i, 0xFF, end - i);
                if (!p) break;
                i = (std::size_t)((const unsigned char*)p - piece.data());
                if (look.OddHeaderAt(piece.data() + i, length - i)) return true;
            }
            if (last) return false;
            kept = length - end;
            memmove(piece.data(), piece.data() + end, kept);
        }
    }

  private:
    static constexpr std::size_t kHeader = 16; // the longest frame header
    static constexpr sf::Int64 kPiece = 64 << 10;
    bool streamInfoBad = true;

    static bool Convertible(unsigned bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

    static unsigned char Crc8(const unsigned char* p, std::size_t n) {
        unsigned crc = 0;
        for (std::size_t i = 0; i < n; i++) {
            crc ^= p[i];
            for (int bit = 0; bit < 8; bit++)
                crc = crc & 0x80 ? (crc << 1 ^ 0x07) & 0xFF : crc << 1 & 0xFF;
        }
        return (unsigned char)crc;
    }

    // Whether a frame header of a sample size the reader cannot convert starts at `p`.
    bool OddHeaderAt(const unsigned char* p, std::size_t n) const {
        if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
        unsigned blockSize = p[2] >> 4, rate = p[2] & 15, channels = p[3] >> 4, bits = p[3] >> 1 & 7;
        if (blockSize == 0 || rate == 15 || channels > 10 || (p[3] & 1)) return false; // reserved: no frame
        // 1 8, 4 16, 6 24, 7 32 bits; 0 from STREAMINFO; 3 is refused by the decoder.
        if (!(bits == 2 || bits == 5 || (bits == 0 && streamInfoBad))) return false;
        std::size_t at = 4, more; // the frame or sample number, UTF-8 coded
        unsigned char lead = p[at++];
        if (lead < 0x80) more = 0;
        else if ((lead & 0xE0) == 0xC0) more = 1;
        else if ((lead & 0xF0) == 0xE0) more = 2;
        else if ((lead & 0xF8) == 0xF0) more = 3;
        else if ((lead & 0xFC) == 0xF8) more = 4;
        else if ((lead & 0xFE) == 0xFC) more = 5;
        else if (lead == 0xFE) more = 6;
        else return false;
        for (; more > 0; more--, at++)
            if (at >= n || (p[at] & 0xC0) != 0x80) return false;
        at += blockSize == 6 ? 1 : blockSize == 7 ? 2 : 0;
        at += rate == 12 ? 1 : rate == 13 || rate == 14 ? 2 : 0;
        return at < n && Crc8(p, at) == p[at];
    }
};

// How many samples a byte of a sound file may believably carry. A WAV file carries at most
// one (8-bit PCM). Vorbis and FLAC of ordinary sound carry some 1 to 60, quiet or synthetic
// sound more, digital silence some thousands. A claim within this is taken on trust: the
// library's loader zero-fills a store of the claimed size before it reads, so a forged
// header costs at most 2 bytes of store per byte of a WAV file and 256 per byte of any
// other. Every file that starts as a WAV file keeps the WAV bound, whichever reader the
// library takes for it.
constexpr sf::Uint64 kPcmSamplesPerByte = 1;
constexpr sf::Uint64 kPackedSamplesPerByte = 128;

// The library's Vorbis reader, tried before its WAV reader, takes a file with an Ogg page
// in about its first 64 KiB, whatever comes before it.
constexpr std::size_t kOggLook = 128 << 10;

bool OggPageNear(sf::InputStream& s) {
    char piece[4096 + 3] = {}; // the last 3 bytes of the piece before, then this one
    if (s.seek(0) != 0) return true;
    for (std::size_t at = 0; at < kOggLook; at += 4096) {
        sf::Int64 n = s.read(piece + 3, 4096);
        if (n < 0) return true;
        if (memmem(at ? piece : piece + 3, (std::size_t)n + (at ? 3 : 0), "OggS", 4)) return true;
        if (n < 4096) return false;
        memcpy(piece, piece + 4096, 3);
    }
    return false;
}

// What is known of a file before the library's readers see it in this process.
struct Look {
    WavWalk walk;
    bool ogg = false;   // a file the Vorbis reader may take
    bool tried = false; // read in another process first
    SoundTrial trial;
};

// False: the library must not read the file here. Its WAV reader divides by zero on a file
// whose samples come before their format, its FLAC reader asserts on a frame of 12 or 20-bit
// samples, and its Vorbis decoder has divisions by zero of its own that no look short of a
// decode tells. A file its Vorbis reader may take, and one where such a FLAC frame could
// hide, is read in another process first (its readers see it there first, also to choose).
// Without an Ogg page near its start, a file that starts as a WAV file goes to the WAV
// reader: the FLAC reader's check fails at its first byte.
bool LookAt(SoundFile& file, bool toTheClaim, Look* look) {
    look->walk = WalkWav(file);
    look->ogg = OggPageNear(file);
    bool oddFlac =
        !look->ogg && !look->walk.wav && OddFlacFrames::Possible(file) && OddFlacFrames::Anywhere(file);
    if (!look->ogg && !oddFlac) return !look->walk.divides0;
    look->tried = true;
    return TrySoundElsewhere(file, toTheClaim, &look->trial) && !look->trial.died;
}

// Whether the file delivers the samples its header claims, counted a block at a time
// without keeping them. A block holds a frame of the most channels a format has, so only
// the end delivers nothing; a short block (a Vorbis chain changing its channel count
// leaves one) is not the end.
bool Delivers(SoundFile& file, sf::Uint64 claimed) {
    sf::InputSoundFile in;
    if (!in.openFromStream(file) || in.getSampleCount() != claimed) return false;
    std::vector<sf::Int16> block(65536);
    sf::Uint64 total = 0;
    while (total < claimed) {
        sf::Uint64 n = in.read(block.data(), block.size());
        if (n == 0) break;
        total += n;
    }
    return total >= claimed;
}

} // namespace

bool ReadyForSoundLoad(SoundFile& file, bool trustBelievable) {
    Look look;
    if (!LookAt(file, true, &look)) return false;
    sf::Uint64 claimed;
    if (look.walk.parses && !look.ogg) {
        // The WAV reader's claim, without a second scan of the whole file by the library's
        // FLAC check, which searches a file that is no FLAC for a frame.
        claimed = look.walk.samples;
    } else {
        sf::InputSoundFile header;
        if (!header.openFromStream(file)) return false;
        claimed = header.getSampleCount();
        if (claimed == 0 || header.getChannelCount() == 0 || header.getSampleRate() == 0) return false;
    }
    if (claimed > kMaxBufferSamples) return false;
    const sf::Uint64 perByte = look.walk.wav ? kPcmSamplesPerByte : kPackedSamplesPerByte;
    if (trustBelievable && claimed / perByte < file.Size()) return true;
    // Counted first (by the trial, where there was one), then loaded by the library: a
    // truthful file costs the library's memory and about twice its time, a forged one only
    // what it delivers.
    if (look.tried) return look.trial.claimed == claimed && look.trial.delivered >= claimed;
    return Delivers(file, claimed);
}

bool ReadyForMusic(SoundFile& file) {
    Look look;
    if (!LookAt(file, false, &look)) return false;
    sf::InputSoundFile header;
    return header.openFromStream(file) && PlayableStream(header.getChannelCount(), header.getSampleRate());
}

// What audio devices play. The library keeps one second of samples for a stream and hands
// OpenAL buffers of that size, so a header's rate times its channel count could ask for
// gigabytes, or wrap round to a size whose every refill OpenAL refuses. 1 Hz to 768 kHz,
// the highest rate that audio interfaces (and ALSA) offer; the library gives OpenAL mono,
// stereo, quad, 5.1, 6.1 and 7.1 (1, 2, 4, 6, 7 and 8 channels) and no other layout. A
// second at the top is 12 MB, so a playing channel holds some 50 MB at most.
bool PlayableStream(unsigned channels, unsigned rate) {
    bool layout = channels == 1 || channels == 2 || channels == 4 || (channels >= 6 && channels <= 8);
    return layout && rate >= 1 && rate <= 768000;
}
