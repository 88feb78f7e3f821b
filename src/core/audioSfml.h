// audioSfml: the SFML (OpenAL) implementation of the audio backend. Built into its own
// library, velkaudio, which velkEngine and the tests link and velkRun does not.
#pragma once

#include "audio.h"

// The process-wide SFML backend. Where no sound device opens (asked once, at the first
// call) it is the deviceless one below, and a line on standard output says sound is off.
AudioBackend* SfmlAudioBackend();

// What plays where no sound device opens: sounds decode as with a device, nothing plays.
AudioBackend* DevicelessAudioBackend();

// Makes audio and music managers built from now on play through SFML. Call it before the
// engine core (which owns the managers) is built.
void InstallSfmlAudio();

// For tests: whether a sound file whose size makes its header's sample count believable
// goes to the library's loader at once (the default), or every claim is counted first.
void TrustBelievableSoundHeaders(bool trust);
