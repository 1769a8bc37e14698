// The command line as the standard parser reads it: what each accepted form starts, and the
// status and message of each refused one.
#include "norvane_app/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_info.h"

namespace {

using app::CommandLine;
using app::parse_command_line;

// The usage lines that open the help and every usage error.
const std::string USAGE =
    "usage: norvane [-h]\n"
    "               [--image PATH | --crop | --self-test | --background | --enable-explorer | "
    "--remove-explorer]\n"
    "               [IMAGE]\n";

struct Outcome {
    int status = -1;  // -1: parsed; else the exit status
    std::string out, err;
    CommandLine cli;
};

Outcome run(const std::vector<std::string>& arguments) {
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        outcome.cli = parse_command_line(arguments);
    } catch (const host::SystemExit& exit) {
        outcome.status = exit.status();
    }
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

std::string label(const std::vector<std::string>& arguments) {
    std::string out = "norvane";
    for (const std::string& a : arguments) out += " [" + a + "]";
    return out;
}

// Which of the run's fields a parsed line sets: the image, and the one flag (or none).
std::string flag_of(const CommandLine& cli) {
    if (cli.crop) return "crop";
    if (cli.self_test) return "self-test";
    if (cli.background) return "background";
    if (cli.enable_explorer) return "enable-explorer";
    if (cli.remove_explorer) return "remove-explorer";
    return "";
}

TEST(CommandLine, AcceptedFormsGiveTheImageOrTheOneAction) {
    struct Case {
        std::vector<std::string> arguments;
        std::string image, flag;
    };
    const Case cases[] = {
        {{}, "", ""},
        // An empty image, however it is given, is no image: a plain start.
        {{"--image="}, "", ""},
        {{"--image", ""}, "", ""},
        {{"", "--self-test"}, "", "self-test"},
        {{"--image=a.png"}, "a.png", ""},
        {{"--image", "a.png"}, "a.png", ""},
        {{"shot.png"}, "shot.png", ""},
        {{"--image", "a.png", "--image", "b.png"}, "b.png", ""},
        {{"--crop", "--crop"}, "", "crop"},
        // A value that begins with a dash is taken after "=", or when it reads as a number or
        // holds a blank; "--" makes the rest positional.
        {{"--image=-dash.png"}, "-dash.png", ""},
        {{"--image", "-my shot.png"}, "-my shot.png", ""},
        {{"--image", "-5"}, "-5", ""},
        {{"-5"}, "-5", ""},
        {{"-"}, "-", ""},
        {{"--", "-dash.png"}, "-dash.png", ""},
        // Long options shortened to a prefix that names one of them.
        {{"--im", "a.png"}, "a.png", ""},
        {{"--im=a.png"}, "a.png", ""},
        {{"--cr"}, "", "crop"},
        {{"--s"}, "", "self-test"},
        {{"--b"}, "", "background"},
        {{"--e"}, "", "enable-explorer"},
        {{"--r"}, "", "remove-explorer"},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.arguments);
        ASSERT_EQ(o.status, -1) << label(c.arguments) << ": " << o.err;
        EXPECT_EQ(o.cli.image, c.image) << label(c.arguments);
        EXPECT_EQ(flag_of(o.cli), c.flag) << label(c.arguments);
        EXPECT_EQ(o.out + o.err, "") << label(c.arguments);
    }
}

TEST(CommandLine, RefusedFormsEndWithTheUsageTheMessageAndStatus2) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        // Flags take no value, not even an empty one.
        {{"--crop=0"}, "argument --crop: ignored explicit argument '0'"},
        {{"--crop=1"}, "argument --crop: ignored explicit argument '1'"},
        {{"--crop="}, "argument --crop: ignored explicit argument ''"},
        {{"--self-test=1"}, "argument --self-test: ignored explicit argument '1'"},
        {{"--crop=it's"}, "argument --crop: ignored explicit argument \"it's\""},
        {{"-hx"}, "argument -h/--help: ignored explicit argument 'x'"},
        // A value that looks like an option is none.
        {{"--image", "-dash.png"}, "argument --image: expected one argument"},
        {{"--image", "--crop"}, "argument --image: expected one argument"},
        {{"--image", "--", "x.png"}, "argument --image: expected one argument"},
        {{"--image"}, "argument --image: expected one argument"},
        // At most one of the six options.
        {{"--image", "a.png", "--crop"}, "argument --crop: not allowed with argument --image"},
        {{"--image=", "--crop"}, "argument --crop: not allowed with argument --image"},
        {{"--crop", "--self-test"}, "argument --self-test: not allowed with argument --crop"},
        // Words the parser has no place for.
        {{"--bogus"}, "unrecognized arguments: --bogus"},
        {{"--bogus", "a.png", "-x"}, "unrecognized arguments: --bogus -x"},
        {{"---x"}, "unrecognized arguments: ---x"},
        {{"a.png", "b.png"}, "unrecognized arguments: b.png"},
        {{"a.png", "--crop", "b.png"}, "unrecognized arguments: b.png"},
        {{"a", "--", "b"}, "unrecognized arguments: b"},
        {{"--=x"},
         "ambiguous option: --=x could match --help, --image, --crop, --self-test, --background, "
         "--enable-explorer, --remove-explorer"},
        // The application's own rule: an image and an action together.
        {{"shot.png", "--crop"}, "Choose a single image or action."},
        {{"--background", "shot.png"}, "Choose a single image or action."},
        {{"--image", "a.png", "b.png"}, "Choose a single image or action."},
        {{"--crop", "--", "--self-test"}, "Choose a single image or action."},
        // An error before a help request wins.
        {{"--crop=0", "-h"}, "argument --crop: ignored explicit argument '0'"},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.arguments);
        EXPECT_EQ(o.status, 2) << label(c.arguments);
        EXPECT_EQ(o.out, "") << label(c.arguments);
        EXPECT_EQ(o.err, USAGE + "norvane: error: " + c.message + "\n") << label(c.arguments);
    }
}

TEST(CommandLine, HelpBeginsWithTheSameUsageAndListsEveryArgument) {
    const std::string help = USAGE +
                             "\n"
                             "Norvane desktop image review\n"
                             "\n"
                             "positional arguments:\n"
                             "  IMAGE\n"
                             "\n"
                             "options:\n"
                             "  -h, --help         show this help message and exit\n"
                             "  --image PATH\n"
                             "  --crop\n"
                             "  --self-test\n"
                             "  --background\n"
                             "  --enable-explorer\n"
                             "  --remove-explorer\n";
    // Help is acted on where it stands: words after it are never read, words before it that
    // the parser cannot place are reported only at the end.
    const std::vector<std::string> forms[] = {
        {"-h"}, {"--help"}, {"--h"}, {"--bogus", "-h"}, {"-h", "--crop=0"}, {"a", "b", "--help"}};
    for (const auto& arguments : forms) {
        Outcome o = run(arguments);
        EXPECT_EQ(o.status, 0) << label(arguments);
        EXPECT_EQ(o.out, help) << label(arguments);
        EXPECT_EQ(o.err, "") << label(arguments);
    }
}

}  // namespace
