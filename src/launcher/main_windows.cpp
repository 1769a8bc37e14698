// The host executable's entry on Windows: Norvane.exe, a program of the GUI subsystem, started
// with a UTF-16 command line. Started from Explorer it has no standard streams.
#include <windows.h>

#include <cstdio>

#include "host/paths.h"
#include "host/windows_error.h"
#include "launcher/launcher.h"

namespace {

bool has_stream(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The report goes to standard error when there is one (a console, a pipe); a user who started
// the program from Explorer sees it in a message box instead.
void report(const std::string& line) {
    if (has_stream(STD_ERROR_HANDLE)) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    } else {
        MessageBoxW(nullptr, host::wide(line).c_str(), L"Norvane", MB_OK | MB_ICONERROR);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    host::HostInfo info;
    try {
        for (int i = 1; i < argc; ++i) info.arguments.push_back(host::utf8(argv[i]));
        info.executable = host::executable_path();
    } catch (const std::exception& error) {
        report(std::string("norvane: ") + error.what());
        return 1;
    }
    info.has_stdout = has_stream(STD_OUTPUT_HANDLE);
    return launcher::run(std::move(info), report);
}
