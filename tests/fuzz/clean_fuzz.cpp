// clean_transcript on any bytes: no crash, and the output is never longer than the input (in
// bytes and in code points).

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "murmel/pipeline/cleaning.h"
#include "murmel/pipeline/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string out = murmel::clean_transcript(input);
    murmel::fuzz::require(out.size() <= input.size(), "the output has more bytes than the input");
    murmel::fuzz::require(murmel::text::length(out) <= murmel::text::length(input),
                          "the output has more code points than the input");
    return 0;
}
