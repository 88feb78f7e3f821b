// soundtrial: a sound file read by the sound library's reader in another process, where a
// decoder that ends its process ends only that one. Part of velkaudio.
#pragma once

#include <SFML/Config.hpp>

class SoundFile;

struct SoundTrial {
    bool died = true; // the reader ended the process that read the file
    bool opened = false;
    sf::Uint64 claimed = 0;
    sf::Uint64 delivered = 0;
};

// Reads the file with the library's reader in a helper process (started on first use,
// started again when it dies), up to its claim, as a sound's load reads it, or to its end,
// as music is played. A death is tried once more in a fresh process, so that only a file
// that ends two processes counts as one that died. False where no process could be made:
// the file was not read.
bool TrySoundElsewhere(SoundFile& file, bool toTheClaim, SoundTrial* trial);
