/*
 * Finds each symbol with dlsym(RTLD_DEFAULT), which searches the images loaded into the process,
 * so the linked libcurl needs no handle.
 */
#include "murmel/pipeline/curl_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace murmel {

struct CurlLibrary::Impl {};  // linked: nothing to load

CurlLibrary::CurlLibrary() = default;
CurlLibrary::~CurlLibrary() = default;

void* CurlLibrary::symbol(const char* name) const {
    void* address = ::dlsym(RTLD_DEFAULT, name);
    if (address == nullptr) throw std::runtime_error(std::string("libcurl has no ") + name);
    return address;
}

}  // namespace murmel
