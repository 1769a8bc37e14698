// A second launch for the single-instance tests: opens a Session with the command given and
// reports on standard output. "run" closes at once; "hold" stays resident until standard
// input has a line, then prints what it polled and closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "trayhold/trayhold.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string mode = argv[1];
    try {
        const trayhold::Api& api = trayhold::load(reinterpret_cast<const void*>(&trayhold_api));
        auto session = api.make_session(argv[2]);
        std::cout << (session->primary() ? "primary" : "secondary") << std::endl;
        if (mode == "hold") {
            std::string line;
            std::getline(std::cin, line);
            for (const std::string& word : session->poll()) std::cout << word << "\n";
            std::cout << "end" << std::endl;
        }
        session->close();
        return 0;
    } catch (const host::Error& e) {
        std::cout << "error: " << e.what() << std::endl;
        return 1;
    }
}
