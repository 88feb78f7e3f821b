// audioSfml: sound buffers, players and music streams on SFML's audio module.
#include "audioSfml.h"

#include "errfilter.h"
#include "soundfile.h"

#include <AL/alc.h>
#include <SFML/Audio.hpp>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool gTrustBelievableHeaders = true;

// `Store` is sf::SoundBuffer, or DevicelessStore where no sound device is open.
template <class Store> class SampleBuffer : public AudioSampleBuffer {
  public:
    Store buffer;

    // The library's loader sizes its store from the count in the header, so a 48-byte file
    // claiming gigabytes cost that much memory and time, at every play of the failed sound;
    // and its WAV reader dies of a file whose samples come before their format. The file
    // is judged first (soundfile.cpp), then loaded by the library through the same
    // descriptor: what loads, and what fails, stays as with loadFromFile. A store the file
    // does fill can still be too big (bad_alloc): no exception may cross the script's
    // frames, and the sound did not load.
    bool LoadFromFile(const char* path) override {
        try {
            SoundFile file;
            NameLibraryStream named(path);
            return file.Open(path) && ReadyForSoundLoad(file, gTrustBelievableHeaders) &&
                   buffer.loadFromStream(file);
        } catch (...) {
            return false;
        }
    }
    bool LoadFromSamples(const short* samples, long long count, int channelCount, int sampleRate) override {
        if (!samples || count <= 0 || (unsigned long long)count > kMaxBufferSamples || channelCount <= 0 ||
            sampleRate <= 0)
            return false;
        try {
            return buffer.loadFromSamples(samples, (sf::Uint64)count, (unsigned)channelCount,
                                          (unsigned)sampleRate);
        } catch (...) {
            return false;
        }
    }
    const short* Samples() override { return buffer.getSamples(); }
    long long SampleCount() override { return (long long)buffer.getSampleCount(); }
    float Duration() override { return buffer.getDuration().asSeconds(); }

};

// The shared controls of an SFML sound source (sf::Sound or sf::Music) behind one of our
// source interfaces.
template <class Interface, class Source> class SfmlSource : public Interface {
  public:
    Source source;

    void Play() override { source.play(); }
    void Stop() override { source.stop(); }
    void SetVolume(float v) override { source.setVolume(v); }
    void SetPitch(float p) override { source.setPitch(p); }
    void SetLoop(bool l) override { source.setLoop(l); }
    void SetPosition(float x, float y, float z) override { source.setPosition(x, y, z); }
    float Volume() override { return source.getVolume(); }
    float Pitch() override { return source.getPitch(); }
    bool Loop() override { return source.getLoop(); }
    void Position(float* x, float* y, float* z) override {
        sf::Vector3f p = source.getPosition();
        *x = p.x;
        *y = p.y;
        *z = p.z;
    }
    bool IsPlaying() override { return source.getStatus() == sf::SoundSource::Playing; }
};

using SfmlBuffer = SampleBuffer<sf::SoundBuffer>;

class SfmlPlayer : public SfmlSource<AudioPlayer, sf::Sound> {
  public:
    // Every buffer handed here comes from the same backend.
    void SetBuffer(AudioSampleBuffer* b) override { source.setBuffer(static_cast<SfmlBuffer*>(b)->buffer); }
};

class SfmlMusic : public SfmlSource<MusicStream, sf::Music> {
  public:
    // The player reads its file on the library's own thread, and seeks in it again as it
    // goes: it lets go of the file before the file goes.
    ~SfmlMusic() override { Close(); }

    // Judged, then opened by the library through the same descriptor, which the stream
    // keeps reading while it plays.
    bool OpenFromFile(const char* path) override {
        std::unique_ptr<SoundFile> file(new SoundFile);
        bool ok = false;
        try {
            NameLibraryStream named(path);
            ok = file->Open(path) && ReadyForMusic(*file) && source.openFromStream(*file);
        } catch (...) {
            // Buffers sized from a forged header (bad_alloc): a failed open like any other.
            ok = false;
        }
        // Any open first let go of what the channel held. A failed one ends like any
        // failed open: stopped and nothing open.
        if (!ok) Close();
        // The old file goes only now that the stream has let go of it.
        open = ok ? std::move(file) : nullptr;
        return ok;
    }

  private:
    // An open of "" fails at once after closing what the channel held; its complaint
    // about "" is not the script's business.
    void Close() {
        QuietLibraryErrors quiet;
        source.openFromFile("");
    }

    std::unique_ptr<SoundFile> open;
};

class SfmlBackend : public AudioBackend {
  public:
    AudioSampleBuffer* NewBuffer() override { return new SfmlBuffer; }
    AudioPlayer* NewPlayer() override { return new SfmlPlayer; }
    MusicStream* NewMusic() override { return new SfmlMusic; }
};

// Where no sound device can be opened, every OpenAL call fails and the library reports
// each one, thousands of lines a second while a sound or a stream plays. Then no OpenAL
// object is ever made, and sound is off for the run: sound files still decode, so that a
// bad one is reported at AddAudio and GetAudioData and the slots' end times answer as with
// a device; a music file is still checked as its open checks it; nothing plays, so no
// source is ever playing, and the controls keep the values they are given.

// What sf::SoundBuffer keeps of a sound, without its OpenAL buffer: its loads step by
// step, with their results, their complaints and their cost.
class DevicelessStore {
  public:
    bool loadFromStream(sf::InputStream& stream) {
        sf::InputSoundFile file;
        if (!file.openFromStream(stream)) return false;
        const sf::Uint64 count = file.getSampleCount();
        samples.resize((std::size_t)count);
        if (file.read(samples.data(), count) != count) return false;
        return update(file.getChannelCount(), file.getSampleRate());
    }
    bool loadFromSamples(const sf::Int16* from, sf::Uint64 count, unsigned channelCount, unsigned rate) {
        if (!from || count == 0 || channelCount == 0 || rate == 0) {
            sf::err() << "Failed to load sound buffer from samples (array: " << from << ", count: " << count
                      << ", channels: " << channelCount << ", samplerate: " << rate << ")" << std::endl;
            return false;
        }
        samples.assign(from, from + count);
        return update(channelCount, rate);
    }
    const sf::Int16* getSamples() const { return samples.empty() ? nullptr : samples.data(); }
    sf::Uint64 getSampleCount() const { return samples.size(); }
    sf::Time getDuration() const { return duration; }

  private:
    // The library has an OpenAL format for the layouts that streams may have.
    bool update(unsigned channelCount, unsigned rate) {
        if (channelCount == 0 || rate == 0 || samples.empty()) return false;
        if (!PlayableStream(channelCount, 1)) {
            sf::err() << "Failed to load sound buffer (unsupported number of channels: " << channelCount
                      << ")" << std::endl;
            return false;
        }
        duration = sf::seconds((float)samples.size() / rate / channelCount);
        return true;
    }

    std::vector<sf::Int16> samples;
    sf::Time duration;
};

// The controls of a source that never plays.
template <class Interface> class SilentSource : public Interface {
  public:
    void Play() override {}
    void Stop() override {}
    void SetVolume(float v) override { volume = v; }
    void SetPitch(float p) override { pitch = p; }
    void SetLoop(bool l) override { loop = l; }
    void SetPosition(float x, float y, float z) override { position = sf::Vector3f(x, y, z); }
    float Volume() override { return volume; }
    float Pitch() override { return pitch; }
    bool Loop() override { return loop; }
    void Position(float* x, float* y, float* z) override {
        *x = position.x;
        *y = position.y;
        *z = position.z;
    }
    bool IsPlaying() override { return false; }

  private:
    float volume = 100, pitch = 1; // the library's defaults
    bool loop = false;
    sf::Vector3f position;
};

class SilentPlayer : public SilentSource<AudioPlayer> {
  public:
    void SetBuffer(AudioSampleBuffer*) override {}
};

class SilentMusic : public SilentSource<MusicStream> {
  public:
    bool OpenFromFile(const char* path) override {
        SoundFile file;
        NameLibraryStream named(path);
        return file.Open(path) && ReadyForMusic(file);
    }
};

class DevicelessBackend : public AudioBackend {
  public:
    AudioSampleBuffer* NewBuffer() override { return new SampleBuffer<DevicelessStore>; }
    AudioPlayer* NewPlayer() override { return new SilentPlayer; }
    MusicStream* NewMusic() override { return new SilentMusic; }
};

// Asked once, through OpenAL itself, before the library opens its own device.
bool SoundDeviceOpens() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    alcCloseDevice(device);
    return true;
}

AudioBackend* ChooseBackend() {
    if (SoundDeviceOpens()) {
        static SfmlBackend backend;
        return &backend;
    }
    puts("Sound is off: no sound device could be opened.");
    return DevicelessAudioBackend();
}

} // namespace

AudioBackend* DevicelessAudioBackend() {
    static DevicelessBackend backend;
    return &backend;
}

AudioBackend* SfmlAudioBackend() {
    // Before any sound object, and so before any of the library's threads.
    InstallErrFilter();
    static AudioBackend* backend = ChooseBackend();
    return backend;
}

void TrustBelievableSoundHeaders(bool trust) {
    gTrustBelievableHeaders = trust;
}

void InstallSfmlAudio() {
    SetAudioBackend(SfmlAudioBackend());
}
