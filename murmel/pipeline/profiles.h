#pragma once
// Profiles per application, the `profiles` list of config.yaml: each names the applications it is
// for with a glob (`match`, without regard to case, on the focused window's class on X11, its app
// id on Wayland, its bundle id on macOS) and sets some of language, correction, prompt,
// paste_keys, submit and trailing_space; the first profile that matches applies, and what it does
// not set comes from the global settings.
//
// Read once per load of the settings; immutable afterwards, so any thread may use it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murmel/pipeline/config.h"
#include "murmel/pipeline/value.h"

namespace murmel {

/// The names an application goes by: on X11 its window's instance and class, on Wayland its app
/// id, on macOS its bundle id. Empty when the focused application cannot be told.
using AppNames = std::vector<std::string>;

/// One entry of `profiles`; a field it leaves out is none.
struct Profile {
    std::string match;
    std::uint32_t line = 0;  ///< where it stands in config.yaml, for messages; 0 when unknown
    std::optional<std::string> language;
    std::optional<bool> correction;
    std::optional<std::string> prompt;      ///< more glossary for the speech model
    std::optional<std::string> paste_keys;  ///< a chord as `paste_keys` writes them
    std::optional<bool> submit;             ///< press Enter after the paste
    std::optional<bool> trailing_space;
    friend bool operator==(const Profile&, const Profile&) = default;
};

/// What one dictation follows in one application: its profile's fields, the global settings for
/// what the profile does not set.
struct AppSettings {
    std::optional<std::string> language;
    bool correction = true;
    std::string prompt;                     ///< empty: none
    std::optional<std::string> paste_keys;  ///< none: `paste_keys` and the built-in table decide
    bool submit = false;
    bool trailing_space = true;
    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

/// Whether `name` fits the glob `pattern` (`*` any run, `?` one character), without regard to case.
bool glob_match(std::string_view pattern, std::string_view name);

class Profiles {
public:
    Profiles() = default;
    /// Reads the `profiles` value (null: none). An entry that is not a mapping with a text
    /// `match`, or that has an unknown field or a field of the wrong kind, is left out and named
    /// with its line in `problems`; the others still count.
    explicit Profiles(const Value& list, std::vector<std::string>* problems = nullptr);

    bool empty() const { return profiles_.empty(); }
    /// The first profile whose match fits one of `app`, or nullptr.
    const Profile* find(const AppNames& app) const;
    /// The settings for `app`: its profile's fields over `config`'s.
    AppSettings settings_for(const AppNames& app, const Config& config) const;

private:
    std::vector<Profile> profiles_;
};

}  // namespace murmel
