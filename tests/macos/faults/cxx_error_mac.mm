// Fault fixture: a plain C++ error in a macOS file must not pass the syntax check.
// expect: no viable conversion from returned value of type 'std::string'
#include "murmel/paster/paster.h"
namespace murmel {
bool accessibility_trusted() { return std::string("yes"); }
}  // namespace murmel
