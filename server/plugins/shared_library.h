// A loaded shared library (dlopen), closed when the object goes away.
#pragma once

#include <memory>
#include <string>

class SharedLibrary {
public:
    // Loads the library at `path` (relative paths resolve against the working
    // directory); on failure returns null and puts the loader's message in `error`.
    static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string& error);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Address of an exported symbol, or null with the loader's message in `error`.
    void* Symbol(const char* name, std::string& error) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};
