/*
 * Filesystem and environment helpers for tests. TempDir creates a unique folder with mkdtemp and
 * removes it recursively when destroyed. write_file, read_file and read_lines do whole-file I/O in
 * binary mode. ScopedEnv sets or unsets one variable and restores its earlier state when it goes
 * out of scope.
 */
#pragma once
// Test helpers: a fresh folder under the system's temporary folder, removed with everything in it
// at the end; whole-file reads and writes, and line reads; a scoped environment variable.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace murmel::testing {

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X's in place, which is why the string's own buffer is passed
        // and then kept as the path.
        std::string tmpl = (std::filesystem::temp_directory_path() / "voxlet_test_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    // Missing parent folders are created first; the stream state is checked after writing, so a
    // failed open or write throws.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as "".
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The file's lines without their line breaks (none for a missing file).
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // getline drops each line break; "a\nb" gives {"a", "b"}, and "a\n" gives only {"a"}.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ScopedEnv {
public:
    // A null value unsets the variable; old_ stays empty when the variable was unset, so the
    // destructor unsets it instead of setting it to "".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace murmel::testing
