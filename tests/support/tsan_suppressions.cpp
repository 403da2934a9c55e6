// Linked into every test under ThreadSanitizer. TSan cannot see the synchronisation inside
// uninstrumented system libraries and reports races between their own threads:
// - the sound libraries (PortAudio's ALSA host hands buffers to the pulse plugin through
//   libpulse's own atomics);
// - Qt and D-Bus (posted events handed between Qt's D-Bus thread and the main thread);
// - cpp-httplib's compiled part, under the fake service (its thread pool hands connections to
//   workers through its own queue).
// Reports are suppressed by library. Frames of this program's code on those threads without any
// of these libraries below them are still reported: removing the recorder's lock from its
// callback still shows the race.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\n"
           "race:libpulse.so\n"
           "race:libasound\n"
           "race:libasound_module_pcm_pulse\n"
           "race:libQt6Core\n"
           "race:libQt6DBus\n"
           "race:libQt6Gui\n"
           "race:libdbus-1\n"
           "race:libglib-2.0\n"
           "race:libcpp-httplib\n";
}
