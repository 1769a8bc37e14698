#include "host/module.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>
#include <set>

#include "host/errors.h"
#include "host/paths.h"

namespace host {
namespace {

std::mutex registry_mutex;
std::set<std::string>& initialised() {
    static std::set<std::string> names;
    return names;
}
std::map<std::string, Library>& loaded_modules() {
    static std::map<std::string, Library> modules;
    return modules;
}

}  // namespace

void initialise_module(const std::string& name, ModuleEntry entry) {
    {
        std::lock_guard lock(registry_mutex);
        if (initialised().count(name))
            throw ImportError("module " + name + " is already initialised");
    }
    entry();
    std::lock_guard lock(registry_mutex);
    initialised().insert(name);
}

bool module_initialised(const std::string& name) {
    std::lock_guard lock(registry_mutex);
    return initialised().count(name) > 0;
}

Library Library::open(const std::string& name_or_path) {
    dlerror();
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

Library load_module(const std::string& name, const void* anchor) {
    return load_module_from(name, library_directory(anchor));
}

Library load_module_from(const std::string& name, const std::filesystem::path& directory) {
    {
        std::lock_guard lock(registry_mutex);
        auto found = loaded_modules().find(name);
        if (found != loaded_modules().end()) return found->second;
    }
    Library library = Library::open((directory / ("lib" + name + ".so")).string());
    auto entry = library.function<void()>((name + "_module_init").c_str());
    initialise_module(name, entry);
    std::lock_guard lock(registry_mutex);
    return loaded_modules().emplace(name, library).first->second;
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
                if (std::filesystem::path(info->dlpi_name).filename() == *s->wanted) s->found = true;
            }
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

}  // namespace host
