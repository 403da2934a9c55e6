// The .env parser on any bytes: no crash, and every entry it gives is well formed.

#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "murmel/pipeline/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : murmel::parse_env(text)) {
        murmel::fuzz::require(!name.empty(), "an entry without a name");
        murmel::fuzz::require(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos,
                              "an entry that spans lines");
        murmel::fuzz::require(name.size() + value.size() < size, "an entry longer than the text");
    }
    return 0;
}
