#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "trayhold/trayhold.h"

// Shared helpers of the module's tests: the module loaded as the core module loads it, a
// private scratch folder per test, and small file and environment helpers.
namespace trayhold {

inline void PrintTo(const DesktopEvent& event, std::ostream* out) {
    *out << "(" << event.action;
    if (auto* text = std::get_if<std::string>(&event.value)) *out << ", \"" << *text << "\"";
    if (auto* release = std::get_if<Release>(&event.value))
        *out << ", (" << release->version.value_or("nothing") << ", " << release->manual << ")";
    *out << ")";
}

}  // namespace trayhold

namespace trayhold_test {

// Loads libtrayhold.so from dist/ through the host's loader (anchored on one of its own
// symbols) and runs its initialisation once.
inline const trayhold::Api& api() {
    static const trayhold::Api& table =
        trayhold::load(reinterpret_cast<const void*>(&trayhold_api));
    return table;
}

// A new empty folder under /tmp with a short name (socket paths must stay short).
inline std::filesystem::path scratch_folder() {
    char pattern[] = "/tmp/trayhold-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

inline double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace trayhold_test
