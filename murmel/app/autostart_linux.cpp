// Linux and other freedesktop systems: an entry in the XDG autostart folder.

#include "murmel/app/autostart.h"

namespace murmel {

std::unique_ptr<Autostart> make_autostart(const std::filesystem::path& executable) {
    return std::make_unique<DesktopEntryAutostart>(autostart_entry_path(process_env), executable);
}

}  // namespace murmel
