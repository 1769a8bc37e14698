// A fresh process (with a configuration folder of its own) for the release tests that must see what
// this process maps before and after its first check: loads the module, uses an Updates object
// without checking, then runs one manual check and one direct request against the endpoint given,
// and reports on standard output, a line each:
//   idle: LIBRARIES             which of the HTTPS client's and the crypto library are
//                               mapped before any request ("none" when neither)
//   event: VERSION|nothing      the value of the check's one "release" event
//   direct: VERSION|KIND: TEXT  what release_version gave, or the error it threw
//   after: LIBRARIES            which of them are mapped at the end
#include <chrono>
#include <iostream>
#include <string>

#include "host/module.h"
#include "trayhold/testing.h"
#include "trayhold/trayhold.h"

namespace {

std::string mapped() {
    std::string names;
    for (const char* name : {NORVANE_CURL_LIBRARY, NORVANE_CRYPTO_LIBRARY})
        if (host::library_loaded(name)) names += std::string(names.empty() ? "" : " ") + name;
    return names.empty() ? "none" : names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const trayhold::Api& api = trayhold::load(reinterpret_cast<const void*>(&trayhold_api));
    trayhold::testing::set_release_endpoint(argv[1], argv[2]);
    auto events = std::make_shared<trayhold::DesktopEvents>();
    auto updates = api.make_updates(events);
    // What an idle instance does: the timer's automatic check is declined while checks are
    // off, then the user switches them on, and the next automatic check is not due yet.
    updates->check(false);
    updates->toggle();
    updates->finished();
    updates->check(false);
    if (!updates->enabled() || updates->running() || events->get_for(std::chrono::seconds(0)))
        return 3;
    std::cout << "idle: " << mapped() << std::endl;

    updates->check(true);
    auto event = events->get_for(std::chrono::seconds(30));
    if (!event) return 4;
    auto* release = std::get_if<trayhold::Release>(&event->value);
    if (event->action != "release" || !release || !release->manual) return 5;
    std::cout << "event: " << release->version.value_or("nothing") << std::endl;
    updates->finished();

    std::string direct;
    try {
        direct = api.release_version();
    } catch (const host::ImportError& e) {
        direct = std::string("ImportError: ") + e.what();
    } catch (const host::Error& e) {
        direct = std::string("other error: ") + e.what();
    }
    std::cout << "direct: " << direct << std::endl;
    std::cout << "after: " << mapped() << std::endl;
    return 0;
}
