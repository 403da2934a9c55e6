// macOS: the microphone through PortAudio in the process, the sounds as named system sounds
// through NSSound, and the accessory activation policy.

#include "murmel/app/system_shell.h"

#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>

#include <memory>

namespace murmel {
namespace {

/// The system sound's name for each of the program's sounds.
NSString* system_sound_name(Sound sound) {
    switch (sound) {
        case Sound::start: return @"Pop";
        case Sound::stop: return @"Tink";
        case Sound::done: return @"Glass";
        case Sound::error: return @"Basso";
    }
    return nil;
}

/// Plays NSSound's named system sounds on the main thread. Any thread may call play(); it never
/// waits.
class NamedSounds final : public Sounds {
public:
    void play(Sound sound) override {
        NSString* sound_name = system_sound_name(sound);
        if (sound_name == nil) return;
        dispatch_async(dispatch_get_main_queue(), ^{
          // Named instances, the main bundle, then the Library/Sounds folders; none: silence.
          NSSound* sound = [NSSound soundNamed:sound_name];
          if (sound == nil) return;
          if (sound.isPlaying) [sound stop];  // the shared instance: start it again
          [sound play];
        });
    }
};

}  // namespace

SystemAudio make_system_audio() { return {make_portaudio_input(), std::make_unique<NamedSounds>()}; }

void choose_toolkit_platform() {}  // Qt's Cocoa plugin

void make_tray_only_app() {
    [NSApplication sharedApplication];
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
}

}  // namespace murmel
