/*
 * Loads libraries by name and runs their entry functions, with one mutex guarding two process-wide
 * tables: names whose entry has returned, and libraries already loaded. load_module turns an
 * address into a directory for load_module_from, which answers from the table or opens the file,
 * finds the entry, hands it to initialise_module and records the library last.
 */
#include "host/module.h"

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
    // Runs with the mutex released, so an entry may itself load another module or ask
    // module_initialised; one thread cannot lock a std::mutex twice.
    entry();
    std::lock_guard lock(registry_mutex);
    initialised().insert(name);
}

bool module_initialised(const std::string& name) {
    std::lock_guard lock(registry_mutex);
    return initialised().count(name) > 0;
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
    Library library = Library::open((directory / module_file_name(name)).string());
    auto entry = library.function<void()>((name + "_module_init").c_str());
    initialise_module(name, entry);
    std::lock_guard lock(registry_mutex);
    return loaded_modules().emplace(name, library).first->second;
}

}  // namespace host
