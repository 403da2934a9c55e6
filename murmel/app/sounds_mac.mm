// macOS: the microphone through PortAudio in the process, the named system sounds through
// NSSound, and the accessory activation policy.

#include "murmel/app/system_shell.h"

#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>

#include <memory>

namespace murmel {
namespace {

/// Plays NSSound's named sounds ("Pop", "Tink", "Glass", "Basso") on the main thread. Any thread
/// may call play(); it never waits.
class NamedSounds final : public Sounds {
public:
    void play(const std::string& name) override {
        NSString* sound_name = [[NSString alloc] initWithBytes:name.data()
                                                        length:name.size()
                                                      encoding:NSUTF8StringEncoding];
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
