// Shared libraries through the platform loader (dlopen/dlsym/dlclose).
#include "plugins/shared_library.h"

#include <dlfcn.h>

namespace {

std::string LoaderError(const char* fallback) {
    const char* message = dlerror();
    return message != nullptr ? message : fallback;
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string& error) {
    // RTLD_NOW: a library with unresolved symbols fails here, with the
    // loader's reason, instead of later in the middle of a call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = LoaderError("cannot load library");
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name, std::string& error) const {
    dlerror();  // clear an old message so a null result can be told apart
    void* address = dlsym(handle_, name);
    if (address == nullptr) error = LoaderError("symbol not found");
    return address;
}
