// The host executable's entry on Linux and macOS.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/paths.h"
#include "launcher/launcher.h"

namespace {

void report_on_stderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    host::HostInfo info;
    try {
        info.arguments.assign(argv + 1, argv + argc);
        info.executable = host::executable_path();
    } catch (const std::exception& error) {
        report_on_stderr(std::string("norvane: ") + error.what());
        return 1;
    }
    info.has_stdout = fcntl(1, F_GETFD) != -1;

#ifdef __linux__
    // The image library's home is the folder the build installed beside the program: its
    // messages' translations and no plugin folder, so it loads no plugin as it starts (the image
    // layer loads ImageMagick's, for BMP and ICO, at the first of them); plugins and the
    // libraries they bring would slow every start and stay resident.
    std::error_code ec;
    const std::filesystem::path plugins = info.executable.parent_path() / "imaging";
    if (std::filesystem::is_directory(plugins, ec)) setenv("VIPSHOME", plugins.c_str(), 0);
#endif

    return launcher::run(std::move(info), report_on_stderr);
}
