#include <dlfcn.h>

#include "host/errors.h"
#include "host/paths.h"

namespace host {

std::filesystem::path library_directory(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        throw RuntimeError("cannot tell which library holds this code");
    std::filesystem::path file = info.dli_fname;
    // The main executable reports its name as given on the command line; resolve it the same way.
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(file, error);
    if (error) real = std::filesystem::canonical(executable_path());
    return real.parent_path();
}

std::filesystem::path executable_path() {
    std::error_code error;
    auto path = std::filesystem::canonical("/proc/self/exe", error);
    if (error) throw_os_error(error.value(), "/proc/self/exe");
    return path;
}

}  // namespace host
