#pragma once

// The main window's colours, by the names the layout uses.
namespace app::palette {

inline constexpr const char* PAPER = "#101315";
inline constexpr const char* PANEL = "#181c1f";
inline constexpr const char* LINE = "#363c40";
inline constexpr const char* WHITE = "#f4f4ef";
inline constexpr const char* INK = "#101315";
inline constexpr const char* MUTED = "#b8bdbd";
inline constexpr const char* ACCENT = "#f2ba76";

}  // namespace app::palette
