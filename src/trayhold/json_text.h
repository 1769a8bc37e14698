#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace trayhold {

// The JSON value that exactly these bytes hold, or a discarded value when they hold no JSON
// text. Every byte counts: the JSON reader takes a NUL byte for the end of its input, so bytes
// with one anywhere are no JSON text (none may stand in a JSON text, not even in a string). A
// number beyond the range of a real, which the reader refuses outright, reads as null, so that
// it spoils only the member that holds it, never the whole text.
nlohmann::json parse_json_bytes(std::string_view bytes);

}  // namespace trayhold
