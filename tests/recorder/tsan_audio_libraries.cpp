// ThreadSanitizer cannot see the synchronisation inside the uninstrumented sound libraries
// (PortAudio's ALSA host hands buffers to the pulse plugin through libpulse's own atomics) and
// reports races between their threads. Those reports are suppressed by library; frames of this
// program's code run on PortAudio's thread without any of these libraries below them, so races in
// the recorder itself are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\n"
           "race:libpulse.so\n"
           "race:libasound\n"
           "race:libasound_module_pcm_pulse\n";
}
