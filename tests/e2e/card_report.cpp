// Scans image files as `norvane --image PATH` does (a quick-launch run for one external file,
// its result on the result card) and prints what the card shows, the window's score line and
// its document panel,
// one block per file, so that the Linux and the Windows builds' cards can be compared line by
// line. A file's path in a text is printed as its name alone.
//   card_report FOLDER NAME...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "glimcard/glimcard.h"
#include "host/module.h"
#include "norvane_app/app/tamsel_app.h"

namespace {

namespace fs = std::filesystem;

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void report(const fs::path& file) {
    app::TamselApp app({.quick_launch = true, .external_file = true, .external_path = file});
    app.scan_file(file);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app.busy && std::chrono::steady_clock::now() < end)
        if (!app.tk->do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string name = utf8(file.filename());
    auto shown = [&](const std::string& text) {
        return replaced(replaced(text, utf8(file), name), "\n", " / ");
    };
    std::printf("file: %s\n", name.c_str());
    if (app.busy) {
        std::printf("scan: did not end\n");
    } else if (!app.card) {
        std::printf("card: none\n");
    } else {
        auto text = [&](const std::string& path) {
            return app.tk->exists(path) ? shown(app.tk->call({path, "cget", "-text"})) : "";
        };
        std::printf("title: %s\n", text(app.card->title).c_str());
        std::printf("message: %s\n", text(app.card->message).c_str());
        std::printf("document: %s\n", text(app.card->document).c_str());
        std::printf("scores: %s\n", shown(app.detail_var->get()).c_str());
        std::string details = app.tk->call({app.document_body, "get", "1.0", "end"});
        while (!details.empty() && details.back() == '\n') details.pop_back();
        std::printf("details: %s\n", shown(details).c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: card_report FOLDER NAME...\n");
        return 2;
    }
    host::load_module_from("norvane_app", NORVANE_DIST_DIR);
    for (int i = 2; i < argc; ++i) report((fs::path(argv[1]) / argv[i]).make_preferred());
    return 0;
}
