#pragma once

#include <string>
#include <vector>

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

// Parses the arguments after the program name. Help is printed to standard output and ends
// the run with status 0; a usage error prints the usage line and "norvane: error: <message>"
// to standard error and ends it with status 2 (host::SystemExit).
CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace app
