// The command line, read the way a desktop tool's standard parser reads it: long options may be
// shortened to any unambiguous prefix and take their value as the next word or after "=", "--"
// ends the options, flags refuse a value, and a usage error prints the usage lines and
// "norvane: error: ..." on standard error and ends the run with status 2.
#include "norvane_app/app/command_line.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/host_info.h"

namespace app {

namespace {

// Wrapped as the parser wraps it for a line of 80 columns; the help begins with the same lines.
constexpr std::string_view USAGE =
    "usage: norvane [-h]\n"
    "               [--image PATH | --crop | --self-test | --background | --enable-explorer | "
    "--remove-explorer]\n"
    "               [IMAGE]\n";

constexpr std::string_view HELP_BODY =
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

[[noreturn]] void usage_error(const std::string& message) {
    std::fflush(stdout);
    std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
    std::fprintf(stderr, "norvane: error: %s\n", message.c_str());
    throw host::SystemExit(2);
}

// A text as the parser quotes it in its messages: in single quotes, or in double quotes when
// it holds a single quote and no double one; backslashes and control characters escaped.
std::string repr(std::string_view text) {
    const bool doubled =
        text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
    const char quote = doubled ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + quote;
}

struct Option {
    std::string_view name;  // as messages name it
    std::string_view spellings[2];
    bool takes_value;
    bool CommandLine::*flag;  // nullptr for help and --image
};

// In the order the parser lists them: help, then the group of which at most one may be given.
constexpr Option OPTIONS[] = {
    {"-h/--help", {"-h", "--help"}, false, nullptr},
    {"--image", {"--image"}, true, nullptr},
    {"--crop", {"--crop"}, false, &CommandLine::crop},
    {"--self-test", {"--self-test"}, false, &CommandLine::self_test},
    {"--background", {"--background"}, false, &CommandLine::background},
    {"--enable-explorer", {"--enable-explorer"}, false, &CommandLine::enable_explorer},
    {"--remove-explorer", {"--remove-explorer"}, false, &CommandLine::remove_explorer},
};
constexpr const Option& HELP = OPTIONS[0];

// One word of the command line as the parser reads it.
struct Word {
    explicit Word(std::string word) : text(std::move(word)) {}
    std::string text;
    const Option* option = nullptr;             // an option word: the option; nullptr otherwise
    bool unknown_option = false;                // looks like an option that is none of ours
    std::optional<std::string> explicit_value;  // the part after "=" (or after "-h")
    bool separator = false;                     // the first "--"
};

bool is_negative_number(std::string_view text) {
    std::size_t i = 1, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i == text.size()) return digits > 0;
    if (text[i] != '.') return false;
    ++i;
    std::size_t fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
    return i == text.size() && fraction > 0;
}

const Option* exact(std::string_view spelling) {
    for (const Option& option : OPTIONS)
        for (std::string_view s : option.spellings)
            if (!s.empty() && s == spelling) return &option;
    return nullptr;
}

// The long spellings that begin with prefix, as the ambiguity message lists them.
std::string every_long_spelling_from(std::string_view prefix) {
    std::string out;
    for (const Option& option : OPTIONS)
        for (std::string_view s : option.spellings)
            if (s.starts_with("--") && s.starts_with(prefix))
                out += (out.empty() ? "" : ", ") + std::string(s);
    return out;
}

// Classifies one word; an ambiguous abbreviation is a usage error at once, before anything
// else on the line is acted on.
Word classify(const std::string& text) {
    Word word(text);
    if (text.empty() || text[0] != '-') return word;
    if ((word.option = exact(text))) return word;
    if (text.size() == 1) return word;  // "-" names a file
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos && (word.option = exact(text.substr(0, equals)))) {
        word.explicit_value = text.substr(equals + 1);
        return word;
    }
    if (text[1] == '-') {
        const std::string_view prefix = std::string_view(text).substr(0, equals);
        for (const Option& option : OPTIONS)
            for (std::string_view s : option.spellings)
                if (s.starts_with("--") && s.starts_with(prefix)) {
                    if (word.option)
                        usage_error("ambiguous option: " + text + " could match " +
                                    every_long_spelling_from(prefix));
                    word.option = &option;
                }
        if (word.option) {
            if (equals != std::string::npos) word.explicit_value = text.substr(equals + 1);
            return word;
        }
    } else if (text.starts_with("-h")) {
        word.option = &HELP;
        word.explicit_value = text.substr(text.starts_with("-h=") ? 3 : 2);
        return word;
    }
    if (is_negative_number(text) || text.find(' ') != std::string::npos) return word;
    word.unknown_option = true;
    return word;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    std::vector<Word> words;
    bool after_separator = false;
    for (const std::string& argument : arguments) {
        if (after_separator) {
            words.emplace_back(argument);  // a positional word, whatever it looks like
        } else if (argument == "--") {
            after_separator = true;
            words.emplace_back(argument).separator = true;
        } else {
            words.push_back(classify(argument));
        }
    }

    CommandLine cli;
    std::optional<std::string> file;
    const Option* given = nullptr;  // the group's option given first
    std::vector<std::string> extras;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        if (word.separator) continue;
        if (word.unknown_option) {
            extras.push_back(word.text);
            continue;
        }
        if (!word.option) {
            if (file)
                extras.push_back(word.text);
            else
                file = word.text;
            continue;
        }
        const Option& option = *word.option;
        const std::string argument = "argument " + std::string(option.name) + ": ";
        if (word.explicit_value && !option.takes_value)
            usage_error(argument + "ignored explicit argument " + repr(*word.explicit_value));
        if (&option == &HELP) {
            std::fflush(stderr);
            std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
            std::fwrite(HELP_BODY.data(), 1, HELP_BODY.size(), stdout);
            throw host::SystemExit(0);
        }
        std::string value;
        if (option.takes_value) {
            if (word.explicit_value) {
                value = *word.explicit_value;
            } else {
                // The next word, unless it is an option or the "--" that ends them.
                const std::size_t next = i + 1;
                if (next >= words.size() || words[next].option || words[next].unknown_option ||
                    words[next].separator)
                    usage_error(argument + "expected one argument");
                value = words[++i].text;
            }
        }
        if (given && given != &option)
            usage_error(argument + "not allowed with argument " + std::string(given->name));
        given = &option;
        if (option.flag)
            cli.*option.flag = true;
        else
            cli.image = value;
    }
    if (!extras.empty()) {
        std::string joined;
        for (const std::string& extra : extras) joined += (joined.empty() ? "" : " ") + extra;
        usage_error("unrecognized arguments: " + joined);
    }

    cli.file = file.value_or("");
    if (!cli.file.empty()) {
        if (!cli.image.empty() || cli.crop || cli.self_test || cli.background ||
            cli.enable_explorer || cli.remove_explorer)
            usage_error("Choose a single image or action.");
        cli.image = cli.file;
    }
    return cli;
}

}  // namespace app
