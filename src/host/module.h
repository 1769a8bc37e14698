#pragma once

#include <filesystem>
#include <string>

#include "host/export.h"

// Modules are shared libraries with one initialisation entry each, run once per process.
namespace host {

using ModuleEntry = void (*)();

// Runs a module's initialisation entry. A second initialisation of the same name is refused
// with an ImportError; an error thrown by the entry fails the load and propagates, and the
// module stays uninitialised.
NV_EXPORT void initialise_module(const std::string& name, ModuleEntry entry);

NV_EXPORT bool module_initialised(const std::string& name);

// A shared library opened on first use. Its handle stays open for the life of the process, so
// objects and code taken from it never outlive it.
class NV_EXPORT Library {
  public:
    // Opens the library by file name or path; ImportError with the loader's text when missing.
    static Library open(const std::string& name_or_path);

    // The address of an exported symbol; ImportError when the library does not export it.
    void* symbol(const char* name) const;

    template <typename F>
    F* function(const char* name) const {
        return reinterpret_cast<F*>(symbol(name));
    }

    const std::string& name() const { return name_; }

  private:
    Library(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    void* handle_;
    std::string name_;
};

// The file name of a module's library on this system: lib<name>.so on Linux, <name>.dll on Windows.
NV_EXPORT std::string module_file_name(const std::string& name);

// Loads a module library that lies beside the library holding `anchor` (module_file_name), runs its
// initialisation entry "<name>_module_init" once and returns it; a later call returns the already
// loaded library without a second initialisation. ImportError when the file or entry is missing.
NV_EXPORT Library load_module(const std::string& name, const void* anchor);
// The same, from the folder `directory`.
NV_EXPORT Library load_module_from(const std::string& name, const std::filesystem::path& directory);

// Whether a shared library with this file name (e.g. "libonnxruntime.so.1", "onnxruntime.dll")
// is mapped into the process right now.
NV_EXPORT bool library_loaded(const std::string& file_name);

}  // namespace host
