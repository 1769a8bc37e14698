// The host executable: loads the core module beside it and runs its main on this thread.
#include "launcher/launcher.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "host/errors.h"
#include "host/module.h"

namespace launcher {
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

int run(host::HostInfo info, void (*report)(const std::string& line)) {
    // What the build itself decides: this file is compiled into each executable with its marks.
#ifdef NORVANE_INSTALLED_BUILD
    info.installed_build = true;
#endif
#ifndef NDEBUG
    info.assertions = true;
#endif
    try {
        const auto folder = info.executable.parent_path();
        host::set_host_info(std::move(info));
        host::Library core = host::load_module_from("norvane_app", folder);
        auto main = core.function<void()>("norvane_app_main");
        main();
        std::fflush(stdout);
        return 0;
    } catch (const host::SystemExit& exit) {
        std::fflush(stdout);
        return exit.status();
    } catch (const std::exception& error) {
        report("norvane: " + one_line(error));
        return 1;
    } catch (...) {
        report("norvane: unexpected failure");
        return 1;
    }
}

}  // namespace launcher
