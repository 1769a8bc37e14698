#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/export.h"

// What the host executable tells the modules about the run.
namespace host {

struct HostInfo {
    std::vector<std::string> arguments;  // the command line after the program name
    std::filesystem::path executable;    // the running executable, absolute, links resolved
    bool installed_build = false;        // the distributed copy, not a development build
    bool assertions = false;             // whether assertion checks run
    bool has_stdout = false;             // whether the process has a standard output stream
};

NV_EXPORT const HostInfo& host_info();
NV_EXPORT void set_host_info(HostInfo info);

// Ends the run with an exit status once it reaches the host (the command-line exits). Not an
// Error: handlers of error kinds never catch it.
class NV_EXPORT SystemExit : public std::exception {
  public:
    explicit SystemExit(int status) : status_(status) {}
    int status() const noexcept { return status_; }
    const char* what() const noexcept override { return "exit"; }

  private:
    int status_;
};

}  // namespace host
