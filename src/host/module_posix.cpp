// The module loader on Linux and macOS: the dynamic linker's dlopen and dlsym.
#include <dlfcn.h>
#include <link.h>

#include "host/errors.h"
#include "host/module.h"

namespace host {

std::string module_file_name(const std::string& name) {
    return "lib" + name + ".so";
}

Library Library::open(const std::string& name_or_path) {
    // Clears an error left by an earlier call, so the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(name_or_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw ImportError(why ? why : ("cannot load " + name_or_path));
    }
    return Library(handle, name_or_path);
}

void* Library::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) throw ImportError("cannot import name " + std::string(name) + " from " + name_);
    return address;
}

bool library_loaded(const std::string& file_name) {
    struct Search {
        const std::string* wanted;
        bool found = false;
    } search{&file_name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && *info->dlpi_name) {
                // Only the last path component counts: /opt/libx.so.1 answers to "libx.so.1", not
                // to "libx.so".
                if (std::filesystem::path(info->dlpi_name).filename() == *s->wanted)
                    s->found = true;
            }
            // A non-zero return ends the walk at the first hit.
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

}  // namespace host
