#pragma once
// The narrowing of ALSA's PCM definitions that device_scan_linux.cpp applies during the scan; a
// header of its own so that tests can run it on a configuration of their own.

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

#include "murmel/base/shared_library.h"

namespace murmel {

#define VOXLET_ALSA_FUNCTIONS(X)                                                                 \
    X(snd_config_update) X(snd_config_update_free_global) X(snd_config_search) X(snd_config_delete) \
    X(snd_config_iterator_first) X(snd_config_iterator_next) X(snd_config_iterator_end)           \
    X(snd_config_iterator_entry) X(snd_config_get_id) X(snd_config_get_type) X(snd_config_get_string) \
    X(snd_lib_error_set_handler)

/// ALSA's functions for the scan, from the library loaded for this object's life. The audio
/// library links it, so it stays loaded, with what was set here, while the audio library is.
struct Alsa {
    SharedLibrary library{"libasound.so.2"};
#define VOXLET_DECLARE(name) decltype(&::name) name = library.symbol<decltype(&::name)>(#name);
    VOXLET_ALSA_FUNCTIONS(VOXLET_DECLARE)
#undef VOXLET_DECLARE
    snd_config_t** config = library.symbol<snd_config_t**>("snd_config");  // the global tree
};

/// PCM names PortAudio never opens while scanning: the card-level building blocks every other
/// definition is made of.
inline const std::vector<std::string> SCAN_SKIPPED_PCMS = {
    "hw", "plughw", "plug", "dsnoop", "tee", "file", "null", "shm", "cards", "rate_convert"};

/// Removes from `pcm` (the configuration's "pcm" node) every definition except "default",
/// "sysdefault", SCAN_SKIPPED_PCMS and every definition a word of their text names (a slave
/// "mic" or "plug:mic" keeps "mic"), recursively. Returns the names removed.
std::vector<std::string> narrow_pcm_definitions(const Alsa& alsa, snd_config_t* pcm);

}  // namespace murmel
