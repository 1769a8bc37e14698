#pragma once

#include <string>

namespace tk {
class Tk;
}

// How the platform keeps a borderless card from being activated; one file per platform.
namespace glimcard {

void apply_passive_style(tk::Tk& tk, const std::string& window);

}  // namespace glimcard
