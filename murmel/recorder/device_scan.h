#pragma once
// The audio library's device scan, narrowed to what recording from the default input needs.
//
// On Linux, PortAudio's initialisation opens every PCM that ALSA's configuration defines to learn
// its capabilities, and opening one loads its plugin library: the AC-3 encoder alone brings in a
// video codec stack of some 15 MB that stays mapped for the life of the process. The program
// only ever records from the default input, so during the scan the configuration is narrowed to
// the default device, the devices it refers to and the sound cards; the full configuration is
// read again for every stream opened later. Users still choose their microphone as before, as
// the system's default input.
//
// Threads: call on the thread that initialises the audio library, with no stream open.

#include <functional>

namespace murmel {

/// Runs `scan` (the audio library's initialisation) with the narrowed device configuration and
/// returns its result. Where there is nothing to narrow, it just runs `scan`.
int run_narrowed_device_scan(const std::function<int()>& scan);

}  // namespace murmel
