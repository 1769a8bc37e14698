#include "host/regex.h"

#include <gtest/gtest.h>

#include "host/errors.h"

namespace {

using host::Regex;

struct ModeCase {
    const char* pattern;
    int flags;
    const char* text;
    bool search, match, full;
};

TEST(Regex, SearchMatchAndFullMatchDifferInWhereTheyAnchor) {
    const ModeCase cases[] = {
        {"\\d+", Regex::None, "ab 42", true, false, false},
        {"\\d+", Regex::None, "42 ab", true, true, false},
        {"\\d+", Regex::None, "42", true, true, true},
        // Unicode digits and spaces count: Arabic-Indic digits, a no-break space.
        {"\\d{3}", Regex::None, "\u0661\u0662\u0663", true, true, true},
        {"a\\sb", Regex::None, "a\u00a0b", true, true, true},
        // Word boundaries know letters beyond ASCII.
        {"\\bnº\\b", Regex::None, "é nº é", true, false, false},
        {"\\bpolicy\\b", Regex::None, "épolicy", false, false, false},
        {"POLICY", Regex::IgnoreCase, "policy no", true, true, false},
        {"POLICY", Regex::None, "policy no", false, false, false},
        // Case folding beyond ASCII.
        {"ÉTAT", Regex::IgnoreCase, "état", true, true, true},
        // Look-behind and look-ahead.
        {"(?<=\\$)\\d+", Regex::None, "cost $25", true, false, false},
        {"\\d+(?= USD)", Regex::None, "25 USD", true, true, false},
        {"(?<!\\d)\\d{4}(?!\\d)", Regex::None, "12345", false, false, false},
    };
    for (const auto& c : cases) {
        Regex re(c.pattern, c.flags);
        EXPECT_EQ(re.search(c.text).has_value(), c.search) << c.pattern << " / " << c.text;
        EXPECT_EQ(re.match(c.text).has_value(), c.match) << c.pattern << " / " << c.text;
        EXPECT_EQ(re.fullmatch(c.text).has_value(), c.full) << c.pattern << " / " << c.text;
    }
}

// The first match of a search: its byte offset and its text; -1 for none. The expected
// results are what Python's re gives for the same pattern and text.
struct WordCase {
    const char* pattern;
    const char* text;
    int start;
    const char* found;
};

TEST(Regex, WordCharactersAndBoundariesMeanWhatTheyMeanInPython) {
    const WordCase cases[] = {
        // A combining acute accent (U+0301) and the undertie (U+203F, connector punctuation)
        // are no word characters, so a word ends before them.
        {"\\w+", "a\u0301b", 0, "a"},
        {"\\w+", "x\u203fy", 0, "x"},
        {"\\baccount\\b", "Your \u203faccount is open", 8, "account"},
        {"\\bcafe\\b", "cafe\u0301 open", 0, "cafe"},
        {"\\b\\w", "\u0301x", 2, "x"},
        {"\\W", "a\u203f", 1, "\u203f"},
        // Letters, digits and numbers of any script and the underscore are.
        {"\\w+", "na\u00efve\u0663\u00b2\u216b", 0, "na\u00efve\u0663\u00b2\u216b"},
        {"\\w+", "\u00b7a\u00b7", 2, "a"},
        {"\\b_x\\b", "a _x b", 2, "_x"},
        // Not at a boundary; never in an empty text.
        {"a\\Bb", "ab", 0, "ab"},
        {"x\\B", "x\u203f", -1, ""},
        {"\\B", "a", -1, ""},
        {"\\B", "", -1, ""},
        {"\\b", "", -1, ""},
        // Inside classes, negated or not, and next to other members.
        {"[\\w]+", "a\u0301b", 0, "a"},
        {"[^\\w]", "ab\u0301", 2, "\u0301"},
        {"[\\W\\d]+", "ab\u203f1\u0301c", 2, "\u203f1\u0301"},
        {"[^\\W\\d]+", "1ab2", 1, "ab"},
        {"[\\W^]+", "a^\u203fb", 1, "^\u203f"},
        // In a class \b is a backspace; an escaped backslash, a comment and a quoted run keep
        // the letters after them.
        {"[\\b]", "a\bb", 1, "\b"},
        {"\\\\w", "a\\wb", 1, "\\w"},
        {"(?#\\b)a", "ba", 1, "a"},
        {"\\Q\\w\\E", "a\\w", 1, "\\w"},
    };
    for (const auto& c : cases) {
        auto found = Regex(c.pattern).search(c.text);
        if (c.start < 0) {
            EXPECT_FALSE(found) << c.pattern << " / " << c.text;
            continue;
        }
        ASSERT_TRUE(found) << c.pattern << " / " << c.text;
        EXPECT_EQ(found->start(), static_cast<std::size_t>(c.start))
            << c.pattern << " / " << c.text;
        EXPECT_EQ(found->group(), c.found) << c.pattern << " / " << c.text;
    }
    // The pattern reads back as it was written.
    EXPECT_EQ(Regex("\\bx\\w").pattern(), "\\bx\\w");
}

TEST(Regex, GroupsReportTheirTextAndWhetherTheyTookPart) {
    Regex re("(\\w+)(?:-(\\d+))?");
    auto m = re.search("  abc  ");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(), "abc");
    EXPECT_EQ(m->group(1), "abc");
    EXPECT_FALSE(m->matched(2));
    EXPECT_FALSE(m->group_if(2));
    EXPECT_EQ(m->start(), 2u);
    EXPECT_EQ(m->end(), 5u);
    EXPECT_EQ(m->group_count(), 2u);
}

TEST(Regex, FindallAndSubWalkEveryMatchOnce) {
    EXPECT_EQ(Regex("\\d+").findall("a1b22c333"), (std::vector<std::string>{"1", "22", "333"}));
    EXPECT_EQ(Regex("x(\\d)").findall("x1 x2 y3"), (std::vector<std::string>{"1", "2"}));
    // Empty matches neither loop nor repeat at one position.
    EXPECT_EQ(Regex("\\d*").findall("a12"), (std::vector<std::string>{"", "12", ""}));
    EXPECT_EQ(Regex("\\s+").sub("a  b \t c", " "), "a b c");
    EXPECT_EQ(Regex("(\\d)(\\d)").sub("12 34", "\\2\\1"), "21 43");
    EXPECT_EQ(Regex("(\\d)").sub("1 2 3", "<\\g<1>>", 2), "<1> <2> 3");
    EXPECT_EQ(Regex("\\d").sub("a1b2", [](const host::Match& m) { return "[" + m.group() + "]"; }),
              "a[1]b[2]");
    // Offsets are bytes of UTF-8; a multi-byte character is stepped over whole.
    EXPECT_EQ(Regex("").sub("é", "-"), "-é-");
}

TEST(Regex, ABadPatternIsAValueError) {
    EXPECT_THROW(Regex("(unclosed"), host::ValueError);
    EXPECT_THROW(Regex("(?<=a+)b"), host::ValueError);  // variable-length look-behind
}

}  // namespace
