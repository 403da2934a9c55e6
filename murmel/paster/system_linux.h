#pragma once
// Linux's two paste backends; the functions of paster.h pick one by the session.

#include "murmel/paster/paster.h"

namespace murmel {

/// The X selections, served by this process's own selection owner.
Pasteboard& x11_pasteboard();
/// The paste keystroke through XTest.
KeyPoster& x11_key_poster();
/// Another X client holds the keyboard grab.
bool x11_secure_input_active();
/// The X server is reachable and has XTest.
bool x11_xtest_available();

}  // namespace murmel
