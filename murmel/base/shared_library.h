#pragma once
// A shared library opened while the program needs it and closed again afterwards, so that an idle
// program keeps neither it nor the libraries it brings in memory, nor the heap they freed.
// Linux only (glibc).
//
// Threads: any; one object is not shared between threads without a lock.

#include <string>

namespace murmel {

class SharedLibrary {
public:
    /// Opens `soname`, e.g. "libportaudio.so.2"; throws std::runtime_error with the loader's reason.
    explicit SharedLibrary(const char* soname);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    /// The address of `name` as a pointer of type P: a function's, e.g. decltype(&::Pa_Initialize),
    /// or a variable's. Throws std::runtime_error when the library has no such symbol.
    template <class P>
    P symbol(const char* name) const {
        return reinterpret_cast<P>(_symbol(name));
    }

    /// Keeps the library loaded for the rest of the process, even after this object is gone.
    void pin();

private:
    void* _symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string soname_;
};

}  // namespace murmel
