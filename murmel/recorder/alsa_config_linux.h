#pragma once
// The narrowing of ALSA's PCM definitions that device_scan_linux.cpp applies during the scan; a
// header of its own so that tests can run it on a configuration of their own.

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace murmel {

/// PCM names PortAudio never opens while scanning: the card-level building blocks every other
/// definition is made of.
inline const std::vector<std::string> SCAN_SKIPPED_PCMS = {
    "hw", "plughw", "plug", "dsnoop", "tee", "file", "null", "shm", "cards", "rate_convert"};

/// Removes from `pcm` (the configuration's "pcm" node) every definition except "default",
/// "sysdefault", SCAN_SKIPPED_PCMS and every definition a word of their text names (a slave
/// "mic" or "plug:mic" keeps "mic"), recursively. Returns the names removed.
std::vector<std::string> narrow_pcm_definitions(snd_config_t* pcm);

}  // namespace murmel
