#pragma once

#include <string>

#include "host/host_info.h"

// The host executable's common part; each system's entry point fills HostInfo with what it reads
// from its system (arguments, executable, output stream) and calls it; run adds the build's marks.
namespace launcher {

// Loads the core module beside the executable and runs its main on this thread. Returns the
// exit status: 0 when main returns, the status of a command-line exit, 1 after an error that
// leaves main, which `report` shows as one line.
int run(host::HostInfo info, void (*report)(const std::string& line));

}  // namespace launcher
