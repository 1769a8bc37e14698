#pragma once

#include <optional>
#include <string>
#include <string_view>

// The preference file's text: one JSON object {"checkUpdates": <bool>, "lastCheck": <number>}
// on one line, members in that order, no final line break.
namespace trayhold {

// `last` as it is held: the integer 0 until a value is loaded or stamped, then a real.
struct LastCheck {
    double seconds = 0;
    bool is_real = false;
};

struct Preferences {
    bool enabled = false;
    LastCheck last;
};

// The file's bytes for these values. A real is written in the shortest form that reads back
// to the same value (1.0, 12.5, 1e+16, 1.5e-05); one that is not finite as the string "inf",
// "-inf" or "nan", which the loader reads back.
std::string preference_text(const Preferences& preferences);

// The values a file's bytes give. Anything that is not valid UTF-8 holding a JSON object
// gives the defaults; a "lastCheck" that cannot be read as a real keeps `last` at 0 while
// "checkUpdates" keeps its value. Never throws.
Preferences parse_preferences(std::string_view bytes) noexcept;

// A real as a decimal text in the shortest round-trip form, e.g. 1700000000.5 or 1e+16.
std::string shortest_real(double value);

// A text read as a real: blanks around it allowed, single underscores between digits,
// "inf", "infinity" and "nan" in any case with an optional sign. Nothing when it is none.
std::optional<double> real_from_text(std::string_view text);

}  // namespace trayhold
