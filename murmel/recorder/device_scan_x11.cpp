#include "murmel/recorder/device_scan.h"

#include <alsa/asoundlib.h>

#include <cctype>
#include <set>

#include "murmel/recorder/alsa_config_x11.h"

namespace murmel {
namespace {

// Every text value in the subtree of `node`, e.g. "mic" or "plug:mic".
void collect_texts(snd_config_t* node, std::vector<std::string>& out) {
    if (snd_config_get_type(node) == SND_CONFIG_TYPE_COMPOUND) {
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, node) collect_texts(snd_config_iterator_entry(i), out);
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
    {
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, pcm) {
            const char* id = nullptr;
            if (snd_config_get_id(snd_config_iterator_entry(i), &id) >= 0 && id) defined.insert(id);
        }
    }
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
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, pcm) {
        snd_config_t* node = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(node, &id) < 0 || !id || keep.count(id)) continue;
        removed.emplace_back(id);
        snd_config_delete(node);
    }
    return removed;
}

int run_narrowed_device_scan(const std::function<int()>& scan) {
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
