// The command line, read with CLI11; usage errors end the run as a desktop tool's parser does:
// the usage line and "norvane: error: ..." on standard error, exit status 2.
#include "norvane_app/app/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "host/host_info.h"

namespace app {

namespace {

constexpr const char* USAGE =
    "usage: norvane [-h] [--image PATH | --crop | --self-test | --background | "
    "--enable-explorer | --remove-explorer] [IMAGE]\n";

[[noreturn]] void usage_error(const std::string& message) {
    std::fflush(stdout);
    std::fputs(USAGE, stderr);
    std::fprintf(stderr, "norvane: error: %s\n", message.c_str());
    throw host::SystemExit(2);
}

// The standard help, listing each option with its metavar only.
class Help : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* option) const override {
        if (!option->nonpositional() || option->get_type_name().empty()) return {};
        return " " + option->get_type_name();
    }
};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine cli;
    CLI::App parser{"Norvane desktop image review", "norvane"};
    parser.formatter(std::make_shared<Help>());
    std::vector<CLI::Option*> group = {
        parser.add_option("--image", cli.image)->type_name("PATH"),
        parser.add_flag("--crop", cli.crop),
        parser.add_flag("--self-test", cli.self_test),
        parser.add_flag("--background", cli.background),
        parser.add_flag("--enable-explorer", cli.enable_explorer),
        parser.add_flag("--remove-explorer", cli.remove_explorer),
    };
    for (CLI::Option* option : group) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // At most one of the six.
    for (CLI::Option* a : group)
        for (CLI::Option* b : group)
            if (a != b) a->excludes(b);
    parser.add_option("IMAGE", cli.file)->type_name("IMAGE");

    std::vector<const char*> argv = {"norvane"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    try {
        parser.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        std::fputs(parser.help().c_str(), stdout);
        throw host::SystemExit(0);
    } catch (const CLI::ParseError& error) {
        usage_error(error.what());
    }

    if (!cli.file.empty()) {
        if (!cli.image.empty() || cli.crop || cli.self_test || cli.background ||
            cli.enable_explorer || cli.remove_explorer)
            usage_error("Choose a single image or action.");
        cli.image = cli.file;
    }
    return cli;
}

}  // namespace app
