#pragma once
// libcurl as the HTTP client reaches it. On Linux the library is loaded while this object lives
// and unloaded after it (curl_library_linux.cpp); on macOS it is linked (curl_library_mac.cpp).
//
// Threads: any; symbol() may be called from several at once.

#include <memory>

namespace murmel {

class CurlLibrary {
public:
    CurlLibrary();
    ~CurlLibrary();
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

    /// The address of libcurl's function `name` (e.g. "curl_easy_init"); throws
    /// std::runtime_error when there is none.
    void* symbol(const char* name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace murmel
