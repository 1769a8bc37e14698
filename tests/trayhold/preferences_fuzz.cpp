// Fuzz target of the preference loader: any bytes load without a crash, and what the writer
// makes of the loaded values loads back to the same values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trayhold/preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    trayhold::Preferences loaded = trayhold::parse_preferences(bytes);
    std::string written = trayhold::preference_text(loaded);
    trayhold::Preferences again = trayhold::parse_preferences(written);
    bool same_last = std::isnan(loaded.last.seconds) ? std::isnan(again.last.seconds)
                                                     : again.last.seconds == loaded.last.seconds;
    if (again.enabled != loaded.enabled || !same_last) std::abort();
    if (written.find('\n') != std::string::npos) std::abort();
    return 0;
}
