// The static PCRE2: 8-bit code units, UTF, Unicode properties and the JIT.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "windeps_smoke/smoke.h"

namespace {

struct Code {
    pcre2_code* code;
    ~Code() { pcre2_code_free(code); }
};

// Returns the first match of pattern in subject (UTF, Unicode properties), "" for none.
std::string first_match(const char* pattern, const std::string& subject, bool jit) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    Code re{pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr)};
    if (!re.code) return "compile error";
    if (jit && pcre2_jit_compile(re.code, PCRE2_JIT_COMPLETE) != 0) return "no jit";
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(re.code, nullptr);
    const int found = pcre2_match(re.code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                  subject.size(), 0, 0, match, nullptr);
    std::string result;
    if (found > 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
        result = subject.substr(ovector[0], ovector[1] - ovector[0]);
    }
    pcre2_match_data_free(match);
    return result;
}

TEST(Pcre2, BuiltWithUnicodeAndTheJit) {
    uint32_t unicode = 0, jit = 0;
    pcre2_config(PCRE2_CONFIG_UNICODE, &unicode);
    pcre2_config(PCRE2_CONFIG_JIT, &jit);
    EXPECT_EQ(unicode, 1u);
    EXPECT_EQ(jit, 1u);
}

TEST(Pcre2, MatchesByUnicodePropertiesInterpretedAndCompiled) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* expected;
    } cases[] = {
        {"\\w+", "— Zürich —", "Zürich"},       // \w takes letters beyond ASCII
        {"\\d+", "No ٣٤ or 12", "٣٤"},          // and digits of other scripts
        {"\\p{Lu}\\p{Ll}+", "x Élan", "Élan"},  // case properties
        {"(?i)straße", "STRAẞE", "STRAẞE"},     // caseless by Unicode
        {"\\bcat\\b", "concatenate", ""},       // no match is no match
    };
    for (const Case& c : cases) {
        for (bool jit : {false, true}) {
            EXPECT_EQ(first_match(c.pattern, c.subject, jit), c.expected)
                << c.pattern << (jit ? " (JIT)" : "");
        }
    }
}

}  // namespace
