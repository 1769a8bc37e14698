#pragma once

// A decimal number read in the C locale whatever the process's locale, with the C library's
// rounding of values out of a double's range (infinity, zero or a subnormal). Each system's
// C library spells the locale-bound call its own way (c_number_posix.cpp, c_number_windows.cpp).
namespace paperwit::text {

double c_locale_strtod(const char* text);

}  // namespace paperwit::text
