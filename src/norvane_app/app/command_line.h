#pragma once

#include <string>
#include <vector>

#include "host/export.h"

// The application's command line.
namespace app {

struct CommandLine {
    std::string image;  // --image PATH, or the positional IMAGE; empty counts as not given
    bool crop = false;
    bool self_test = false;
    bool background = false;
    bool enable_explorer = false;
    bool remove_explorer = false;
    std::string file;  // the positional IMAGE as given
};

// Parses the arguments after the program name as the standard parser would. Help is printed to
// standard output and ends the run with status 0; a usage error prints the usage lines and
// "norvane: error: <message>" to standard error and ends it with status 2 (host::SystemExit).
NV_EXPORT CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace app
