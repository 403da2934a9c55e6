/*
 * Keeps libcurl.so.4 loaded for as long as the CurlLibrary's Impl lives; symbol looks names up in
 * that library.
 */
#include "murmel/pipeline/curl_library.h"

#include "murmel/base/shared_library.h"

namespace murmel {

struct CurlLibrary::Impl {
    SharedLibrary library{"libcurl.so.4"};
};

CurlLibrary::CurlLibrary() : impl_(std::make_unique<Impl>()) {}
CurlLibrary::~CurlLibrary() = default;

void* CurlLibrary::symbol(const char* name) const { return impl_->library.symbol<void*>(name); }

}  // namespace murmel
