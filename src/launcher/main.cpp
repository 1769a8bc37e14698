// The host executable: loads the core module beside it and runs its main on this thread.
#include <cxxabi.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "host/errors.h"
#include "host/host_info.h"
#include "host/module.h"
#include "host/paths.h"

namespace {

// One line, whatever the error's text holds.
std::string one_line(const std::exception& error) {
    std::string text = error.what();
    if (text.empty()) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> name(
            abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
        text = status == 0 && name ? name.get() : typeid(error).name();
    }
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        host::HostInfo info;
        info.arguments.assign(argv + 1, argv + argc);
        info.executable = host::executable_path();
#ifdef NORVANE_INSTALLED_BUILD
        info.installed_build = true;
#endif
#ifndef NDEBUG
        info.assertions = true;
#endif
        info.has_stdout = fcntl(1, F_GETFD) != -1;
        host::set_host_info(info);

        // Tesseract is built with OpenMP, whose idle workers spin: under any other load a reading
        // then overruns its time limit. One reading runs at a time, so one OpenMP thread loses
        // nothing. The runtime reads this once when it is loaded, hence before the core module.
        setenv("OMP_THREAD_LIMIT", "1", 0);

        host::Library core = host::load_module_from("norvane_app", info.executable.parent_path());
        auto run = core.function<void()>("norvane_app_main");
        run();
        std::fflush(stdout);
        return 0;
    } catch (const host::SystemExit& exit) {
        std::fflush(stdout);
        return exit.status();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "norvane: %s\n", one_line(error).c_str());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "norvane: unexpected failure\n");
        return 1;
    }
}
