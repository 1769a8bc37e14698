/*
 * Parses with a C locale object created on the first call and then reused.
 */
#include <clocale>
#include <cstdlib>

#include "paperwit/c_number.h"

namespace paperwit::text {

double c_locale_strtod(const char* text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text, nullptr, c_locale);
}

}  // namespace paperwit::text
