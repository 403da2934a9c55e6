// The YAML loader through the config and dictionary loaders: any bytes as config.yaml and as
// dictionary.yaml either load or fail with std::runtime_error naming the file; nothing else
// (no crash, no other exception, no unbounded memory).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "murmel/pipeline/settings.h"

namespace {

template <class Load>
void load_or_named_error(Load&& load, const std::string& file) {
    try {
        load();
    } catch (const std::runtime_error& e) {
        murmel::fuzz::require(std::string_view(e.what()).find(file) != std::string_view::npos,
                              "a loading error that does not name the file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    murmel::Paths paths;
    paths.base_dir = paths.data_dir = murmel::fuzz::scratch();
    murmel::fuzz::write_bytes(paths.config_path(), text);
    murmel::fuzz::write_bytes(paths.dictionary_path(), text);
    load_or_named_error([&] { (void)murmel::load_config(paths); }, "config.yaml");
    load_or_named_error([&] { (void)murmel::load_dictionary(paths); }, "dictionary.yaml");
    return 0;
}
