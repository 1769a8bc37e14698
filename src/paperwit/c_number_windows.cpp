/*
 * Keeps one C locale object, so a decimal comma setting cannot change parsing.
 */
#include <clocale>
#include <cstdlib>

#include "paperwit/c_number.h"

namespace paperwit::text {

double c_locale_strtod(const char* text) {
    static const _locale_t c_locale = _create_locale(LC_ALL, "C");
    return _strtod_l(text, nullptr, c_locale);
}

}  // namespace paperwit::text
