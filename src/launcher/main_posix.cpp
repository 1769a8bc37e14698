// The host executable's entry on Linux and macOS.
#include <fcntl.h>

#include <cstdio>

#include "host/paths.h"
#include "launcher/launcher.h"

namespace {

void report_on_stderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    host::HostInfo info;
    // Covers only the steps before run, which turns its own failures into an exit status.
    try {
        info.arguments.assign(argv + 1, argv + argc);
        info.executable = host::executable_path();
    } catch (const std::exception& error) {
        report_on_stderr(std::string("norvane: ") + error.what());
        return 1;
    }
    // F_GETFD fails on a closed descriptor, so a process started without standard output gets
    // false here.
    info.has_stdout = fcntl(1, F_GETFD) != -1;

    return launcher::run(std::move(info), report_on_stderr);
}
