#pragma once
// The notice that the chosen microphone is absent, told once: the first recording that falls back
// to the default input says so; the ones after it are quiet until the chosen input records again
// or another one is chosen.
//
// Threads: the main thread, where recordings start.

#include <optional>
#include <string>

#include "murmel/recorder/recorder.h"

namespace murmel {

class AbsentMicrophoneNotice {
public:
    /// The notice for a recording that started on `used` with `wanted` chosen (the `microphone`
    /// setting; empty: the default input), or none.
    std::optional<std::string> started(const std::string& wanted, InputUsed used);

private:
    std::optional<std::string> told_;  ///< the absent input last told of
};

}  // namespace murmel
