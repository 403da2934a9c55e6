#pragma once
// The settings (config.yaml) and the dictionary (dictionary.yaml), held as immutable snapshots:
// a reader keeps the snapshot it took, a change replaces the whole snapshot.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "murmel/pipeline/commands.h"
#include "murmel/pipeline/config.h"
#include "murmel/pipeline/paths.h"
#include "murmel/pipeline/profiles.h"
#include "murmel/pipeline/replacements.h"
#include "murmel/pipeline/value.h"

namespace murmel {

/// Canonical term -> wrong spellings, in file order.
using Dictionary = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// dictionary.yaml as read: the terms, the `replace:` entries and what was wrong with entries
/// that were left out (each message names its line).
struct DictionaryContents {
    Dictionary terms;
    std::vector<Replacement> replace;
    std::vector<std::string> problems;
};

struct Settings {
    Config config;          ///< config.yaml, read through the settings table
    Dictionary dictionary;  ///< the terms section of dictionary.yaml
    /// The `replace:` section of dictionary.yaml, compiled once per dictionary; never null.
    std::shared_ptr<const Replacements> replacements = std::make_shared<const Replacements>();
    /// The whole-utterance commands; never null.
    std::shared_ptr<const SpokenCommands> commands = std::make_shared<const SpokenCommands>();
    /// The profiles per application (`profiles` of config.yaml); never null.
    std::shared_ptr<const Profiles> profiles = std::make_shared<const Profiles>();
};

/// Parses config.yaml; throws std::runtime_error naming the file (and line/column for a parse
/// error) when it is missing, unparsable, empty or not a mapping.
Value load_config(const Paths& paths);

/// The terms of a dictionary text, as load_dictionary reads them; `source` names the file in
/// messages.
Dictionary parse_dictionary(std::string_view text, const std::string& source);

/// The whole dictionary text: terms as parse_dictionary reads them, and the `replace:` mapping of
/// spoken phrase to written text (unescape_replacement applied). A `replace:` that is not a
/// mapping, an entry whose phrase has a phrase_problem or whose value is not text is left out
/// and named in `problems`; everything else still loads.
DictionaryContents parse_dictionary_contents(std::string_view text, const std::string& source);

/// Parses dictionary.yaml and returns its terms (empty when the file is empty, has no terms or
/// terms is null). Throws like load_config when the file is missing, unparsable or its top
/// level is neither empty nor a mapping.
Dictionary load_dictionary(const Paths& paths);

/// Holds the current snapshot. Any thread may read; changes come from the main thread.
class SettingsStore {
public:
    explicit SettingsStore(Paths paths) : paths_(std::move(paths)) {}

    /// Reads config.yaml and dictionary.yaml again. Each that loads (and, for the settings,
    /// passes the table's checks) replaces its part of the snapshot; one that fails keeps its
    /// previous part, and the failures then propagate as one std::runtime_error, a line each.
    /// The dictionary's entry problems go to the log, once per reload.
    void reload();
    std::shared_ptr<const Settings> snapshot() const;
    /// Changes one setting in memory only; throws like Config::read when the table refuses it.
    void set_config(Config::Key key, const Value& value);

private:
    Paths paths_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Settings> current_ = std::make_shared<const Settings>();
};

}  // namespace murmel
