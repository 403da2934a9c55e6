/*
 * Builds the freedesktop autostart entry for an executable and manages its file.
 * autostart_entry_path places the entry under the XDG config home. desktop_exec escapes the path
 * in two passes: first the Exec argument rules, then the escapes of a string value.
 * autostart_entry wraps that result in the entry text. DesktopEntryAutostart counts the file's
 * existence as the enabled state and writes the file through a temporary file and a rename.
 */
#include "murmel/app/autostart.h"

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace murmel {

namespace fs = std::filesystem;

fs::path autostart_entry_path(const EnvLookup& env) {
    return xdg_config_home(env) / "autostart" / (std::string(APP_ID) + ".desktop");
}

std::string desktop_exec(const fs::path& executable) {
    // Characters that make an argument need double quotes; inside them ", `, $ and \ take a
    // backslash. A literal % is written %%.
    static constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
    const std::string path = executable.string();
    std::string arg;
    // Quotes are added only when a reserved character appears: "/opt/my app/voxlet" has a space,
    // so it is written as "\"/opt/my app/voxlet\"", while "/usr/bin/voxlet" stays bare.
    const bool quote = path.find_first_of(RESERVED) != std::string::npos;
    if (quote) arg += '"';
    for (char c : path) {
        // A percent sign is doubled whether or not the path is quoted: "/a%b" becomes "/a%%b".
        if (c == '%')
            arg += '%';
        else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            arg += '\\';
        arg += c;
    }
    if (quote) arg += '"';
    // Then the string value's own escapes.
    std::string value;
    // The backslashes added by the first pass are doubled again here, so a quoted "$" becomes \$
    // in the argument and \\$ in the file.
    for (char c : arg) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

std::string autostart_entry(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Voxlet\n"
           "Comment=Dictation into any window\n"
           "Comment[ru]=Диктовка в любое окно\n"
           "Exec=" + desktop_exec(executable) + "\n"
           "Icon=" + APP_ID + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool DesktopEntryAutostart::enabled() const {
    std::error_code ec;
    // Using the error-code overload means a failed check reads as disabled and never throws.
    return fs::exists(path_, ec);
}

void DesktopEntryAutostart::set_enabled(bool on) {
    std::error_code ec;
    if (!on) {
        // remove also returns false when the file was already gone, with no error set, so turning
        // off an absent entry does nothing.
        if (!fs::remove(path_, ec) && ec)
            throw std::runtime_error("cannot remove " + path_.string() + ": " + ec.message());
        return;
    }
    fs::create_directories(path_.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create " + path_.parent_path().string() + ": " + ec.message());
    // The temporary file sits beside the entry, so the rename replaces it in one step, and a
    // failed write leaves any existing entry untouched.
    const fs::path tmp = path_.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << autostart_entry(executable_);
        // Closing before the check makes a failed final flush show up in !out.
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            throw std::runtime_error("cannot write " + tmp.string());
        }
    }
    fs::rename(tmp, path_, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw std::runtime_error("cannot write " + path_.string() + ": " + ec.message());
    }
}

}  // namespace murmel
