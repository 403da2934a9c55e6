#include "murmel/recorder/device_scan.h"

#include <cctype>
#include <set>

#include "murmel/recorder/alsa_config_linux.h"

namespace murmel {
namespace {

// ALSA never prints into the log: it reports every device it probes and cannot open.
void _alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// Calls `f` with each child of the compound `node`; `f` may delete the child it is given.
template <class F>
void for_each_child(snd_config_t* node, F f) {
    for (snd_config_iterator_t i = snd_config_iterator_first(node), next = snd_config_iterator_next(i);
         i != snd_config_iterator_end(node); i = next, next = snd_config_iterator_next(i))
        f(snd_config_iterator_entry(i));
}

// Every text value in the subtree of `node`, e.g. "mic" or "plug:mic".
void collect_texts(snd_config_t* node, std::vector<std::string>& out) {
    if (snd_config_get_type(node) == SND_CONFIG_TYPE_COMPOUND) {
        for_each_child(node, [&](snd_config_t* child) { collect_texts(child, out); });
        return;
    }
    const char* text = nullptr;
    if (snd_config_get_type(node) == SND_CONFIG_TYPE_STRING && snd_config_get_string(node, &text) >= 0 &&
        text)
        out.emplace_back(text);
}

// The words of a text: runs of letters, digits, '_' and '-'.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
            word += c;
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> narrow_pcm_definitions(snd_config_t* pcm) {
    std::set<std::string> defined;
    for_each_child(pcm, [&](snd_config_t* node) {
        const char* id = nullptr;
        if (snd_config_get_id(node, &id) >= 0 && id) defined.insert(id);
    });
    // The definitions reachable from the default ones by name.
    std::set<std::string> keep(SCAN_SKIPPED_PCMS.begin(), SCAN_SKIPPED_PCMS.end());
    std::set<std::string> visited;
    std::vector<std::string> pending = {"default", "sysdefault"};
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        snd_config_t* node = nullptr;
        if (!visited.insert(name).second || snd_config_search(pcm, name.c_str(), &node) < 0) continue;
        keep.insert(name);
        std::vector<std::string> texts;
        collect_texts(node, texts);
        // "plug:mic", "plug:'mic'", "asym:CAPTURE=mic": every word may name a definition.
        for (const auto& text : texts)
            for (const std::string& word : words(text))
                if (defined.count(word) && !visited.count(word)) pending.push_back(word);
    }
    std::vector<std::string> removed;
    for_each_child(pcm, [&](snd_config_t* node) {
        const char* id = nullptr;
        if (snd_config_get_id(node, &id) < 0 || !id || keep.count(id)) return;
        removed.emplace_back(id);
        snd_config_delete(node);
    });
    return removed;
}

int run_narrowed_device_scan(const std::function<int()>& scan) {
    snd_lib_error_set_handler(&_alsa_quiet);
    snd_config_t* pcm = nullptr;
    if (snd_config_update() < 0 || !snd_config || snd_config_search(snd_config, "pcm", &pcm) < 0)
        return scan();
    narrow_pcm_definitions(pcm);
    const int result = scan();
    // Forgets the narrowed tree (and unloads the plugins the scan used): the next open reads the
    // full configuration again.
    snd_config_update_free_global();
    return result;
}

}  // namespace murmel
