#include "murmel/base/shared_library.h"

#include <dlfcn.h>
#include <malloc.h>

#include <stdexcept>

namespace murmel {
namespace {

std::string _loader_error() {
    const char* text = dlerror();
    return text ? text : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error("cannot load " + soname_ + ": " + _loader_error());
}

SharedLibrary::~SharedLibrary() {
    dlclose(handle_);
    // Once it is unloaded (nothing else holds it), what it freed on its way out (its caches, its
    // connections' buffers) goes back to the system rather than staying in the idle heap. Not
    // while it stays loaded: the device scan's handle on ALSA closes on a recording's start.
    if (void* still = dlopen(soname_.c_str(), RTLD_NOW | RTLD_NOLOAD))
        dlclose(still);
    else
        malloc_trim(0);
}

void SharedLibrary::pin() {
    if (void* again = dlopen(soname_.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(again);
}

void* SharedLibrary::_symbol(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) throw std::runtime_error(soname_ + " has no " + name + ": " + _loader_error());
    return address;
}

}  // namespace murmel
