/*
 * Checks the rules that decide whether a value read from a document may be shown. field_value
 * takes a value and its form (number, date, period, money or text) and returns the value, a masked
 * number or VERIFY, and most cases go through it as a parameterized suite with one table for each
 * group of rules. The helpers masked, valid_date and safe_excerpt are also tested directly, since
 * their edge cases are easier to state without a form. Many cases come in pairs on either side of
 * a limit, so a rule moved by one step breaks one of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "paperwit/paperwit.h"

namespace {

using paperwit::field_value;
// The answer expected from field_value for a value that is withheld, whatever the reason.
const std::string VERIFY(paperwit::VERIFY);

// Repeats a whole string, because std::string(n, c) repeats a single char and "é" takes two bytes
// in UTF-8.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// One row of the tables: the raw value, the form it is read as, and what field_value must return.
struct FieldCase {
    std::string value, form, shown;
};

// GoogleTest calls this to describe a parameter in its messages. It finds the function by
// argument-dependent lookup, so it must stay in the namespace of FieldCase.
void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << "'" << c.value << "' as " << c.form;
}

// Has no state of its own. It ties the one test body below to the tables, and each table adds its
// cases under its own prefix.
class FieldValue : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldValue, ShowsCheckedMaskedOrWithheldValue) {
    EXPECT_EQ(field_value(GetParam().value, GetParam().form), GetParam().shown);
}

// A number that passes is masked, not shown: "TEST-33881234" leaves its last four characters.
// "AB-1" is well formed but too short to reveal a part, so it becomes four dots and not VERIFY,
// which is kept for values that do not look like a number at all. The longest one accepted has 41
// characters.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FieldValue,
    ::testing::Values(
        FieldCase{" TEST-33881234 ", "number", "•••• 1234"}, FieldCase{"AB-1", "number", "••••"},
        FieldCase{"ABCDEFG", "number", VERIFY},             // no digit
        FieldCase{"#123", "number", VERIFY},                // starts with neither letter nor digit
        FieldCase{"|: A12-3456 ;", "number", "•••• 3456"},  // only blank, |, : and ; are trimmed
        FieldCase{"\tA1234567", "number", VERIFY},          // a tab at an end stays
        FieldCase{"A1234567_", "number", VERIFY},
        FieldCase{"A" + std::string(40, '1'), "number", "•••• 1111"},  // 41 characters
        FieldCase{"A" + std::string(41, '1'), "number", VERIFY}));     // 42 characters

INSTANTIATE_TEST_SUITE_P(
    Placeholders, FieldValue,
    ::testing::Values(FieldCase{"N/A", "text", VERIFY}, FieldCase{"(none)", "number", VERIFY},
                      FieldCase{"TBD.", "date", VERIFY}, FieldCase{"[Name]", "text", VERIFY},
                      FieldCase{"Line 2", "text", VERIFY}, FieldCase{"mm/dd/yyyy", "date", VERIFY},
                      FieldCase{"Pending", "money", VERIFY}, FieldCase{"VALUE", "text", VERIFY},
                      FieldCase{"Placeholder text", "text", VERIFY},
                      FieldCase{"{x}", "text", VERIFY},
                      FieldCase{"Line 5 is fine", "text", "Line 5 is fine"},
                      FieldCase{"", "text", VERIFY}, FieldCase{" |:; ", "text", VERIFY},
                      FieldCase{std::string(111, 'a'), "text", VERIFY},
                      FieldCase{std::string(110, 'a'), "text", std::string(110, 'a')},
                      // Length counts characters, not bytes: 110 two-byte letters still pass.
                      FieldCase{"a" + repeat("é", 109), "text", "a" + repeat("é", 109)},
                      FieldCase{"a" + repeat("é", 110), "text", VERIFY}));

// A date has to fit a pattern and also exist in the calendar: 2028-02-29 passes because 2028 is a
// leap year, 2027-02-29 does not. The form sets the number of dates, so "date" refuses two of them
// and "period" refuses one. The two ends of a period may be joined by "to", "through", "until" or
// a dash, and a time in brackets may follow a date. What passes is shown exactly as it was read,
// with its spacing and case.
INSTANTIATE_TEST_SUITE_P(
    Dates, FieldValue,
    ::testing::Values(
        FieldCase{"01/01/2027 (12:01 a.m.)", "date", "01/01/2027 (12:01 a.m.)"},
        FieldCase{"01 / 01 / 2027", "date", "01 / 01 / 2027"},
        FieldCase{"01 - 01 - 2027", "date", VERIFY},
        FieldCase{"13/02/2027", "date", "13/02/2027"},  // day first
        FieldCase{"02/30/2027", "date", VERIFY}, FieldCase{"2027-02-29", "date", VERIFY},
        FieldCase{"2028-02-29", "date", "2028-02-29"}, FieldCase{"1/2/27", "date", "1/2/27"},
        FieldCase{"Sept 5, 2027", "date", "Sept 5, 2027"},
        FieldCase{"Sep 31, 2027", "date", VERIFY},
        FieldCase{"september 30 2027", "date", "september 30 2027"},
        FieldCase{"Feb 29 2027", "date", VERIFY}, FieldCase{"Jan 0 2027", "date", VERIFY},
        FieldCase{"0000-01-01", "date", "0000-01-01"},  // a two-digit year: 2000
        FieldCase{"01/01/2027 to 01/01/2028", "date", VERIFY},
        FieldCase{"01/01/2027 to 01/01/2028", "period", "01/01/2027 to 01/01/2028"},
        FieldCase{"Jan 1, 2027 \u2013 Feb 1, 2027", "period", "Jan 1, 2027 \u2013 Feb 1, 2027"},
        FieldCase{"Jan 1, 2027\u2014Feb 1, 2027", "period", "Jan 1, 2027\u2014Feb 1, 2027"},
        FieldCase{"01/01/2027 through 02/30/2027", "period", VERIFY},  // every date must exist
        FieldCase{"1/1/2027 (1:00 PM) until 1/1/2028 (11:59 p.m.)", "period",
                  "1/1/2027 (1:00 PM) until 1/1/2028 (11:59 p.m.)"},
        FieldCase{"01/01/2027", "period", VERIFY}));

// An amount needs a currency mark, "$" or "USD" in either case, before or after the digits; a bare
// "12.5" is withheld. Words may follow the amount but not come before it, so "$ 250 per
// occurrence" passes and "about $500" does not.
INSTANTIATE_TEST_SUITE_P(
    Money, FieldValue,
    ::testing::Values(FieldCase{"$1,000", "money", "$1,000"},
                      FieldCase{"$ 250 per occurrence", "money", "$ 250 per occurrence"},
                      FieldCase{"usd 12.50", "money", "usd 12.50"},
                      FieldCase{"1,000,000 USD", "money", "1,000,000 USD"},
                      FieldCase{"12.5", "money", VERIFY}, FieldCase{"$", "money", VERIFY},
                      FieldCase{"about $500", "money", VERIFY}));

// Free text is withheld when it could carry personal data. Digits count even when they are
// separated: "1.2.3.4.5.6" holds six and is withheld, while the five of "12345" pass. An address
// with "@" or a word such as "passport" is enough on its own, but "DOBSON" passes although it
// begins with "DOB".
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldValue,
    ::testing::Values(FieldCase{"Front desk 555-123-4567", "text", VERIFY},  // ten digits
                      FieldCase{"12", "text", VERIFY},                       // no letter
                      FieldCase{"North Valley Example Mutual", "text",
                                "North Valley Example Mutual"},
                      FieldCase{"Suite 12345", "text", "Suite 12345"},  // five digits pass
                      FieldCase{"Ref 1.2.3.4.5.6", "text", VERIFY},
                      FieldCase{"see passport", "text", VERIFY},
                      FieldCase{"DOBSON & Co", "text", "DOBSON & Co"},  // a whole word only
                      FieldCase{"jane@example.org", "text", VERIFY}));

// The text rules of Python's re dialect: ignoring case pairs i with ı and İ, and the
// information separators U+001C..U+001F are white space while U+180E is not.
INSTANTIATE_TEST_SUITE_P(
    Dialect, FieldValue,
    ::testing::Values(
        FieldCase{"Jan\x1c"
                  "5\x1c"
                  "2027",
                  "date",
                  "Jan\x1c"
                  "5\x1c"
                  "2027"},
        FieldCase{"Jan\u180e5 2027", "date", VERIFY},
        FieldCase{"Aprıl 5, 2027", "date", VERIFY},         // matches the pattern, names no month
        FieldCase{"Jan 1٥, 2027", "date", "Jan 1٥, 2027"},  // digits of any script ...
        FieldCase{"Jan ١٥, 2027", "date", VERIFY},          // ... but a day starts with 0-3
        FieldCase{"١٢/٠١/٢٠٢٧", "date", "١٢/٠١/٢٠٢٧"},
        FieldCase{"Home 1\x1c"
                  "2\x1c"
                  "3\x1c"
                  "4\x1c"
                  "5\x1c"
                  "6",
                  "text", VERIFY},
        FieldCase{"Home 1\u180e2\u180e3\u180e4\u180e5\u180e6", "text",
                  "Home 1\u180e2\u180e3\u180e4\u180e5\u180e6"},
        FieldCase{"my ssn", "text", VERIFY}, FieldCase{"my ſſn", "text", VERIFY}));

// The expected text is always masked: unlike field_value, masked answers odd or empty input with
// four dots and not with VERIFY.
struct MaskCase {
    std::string value, shown;
};

// Separators are dropped before counting, so "12-34-56" has six characters and shows none of them,
// while "ab cd ef gh" has eight and shows "efgh". With seven, three characters stay hidden;
// showing four of a shorter value would give most of it away.
TEST(Masked, KeepsOnlyTheLastFourOfSevenOrMore) {
    for (const MaskCase& c :
         std::vector<MaskCase>{{"X12345AB", "•••• 45AB"},
                               {"12-34-56", "••••"},  // six characters once cleaned
                               {"1234567", "•••• 4567"},
                               {"TEST-33881234", "•••• 1234"},
                               {"", "••••"},
                               {"ab cd ef gh", "•••• efgh"},
                               {"ü1234567", "•••• 4567"}}) {
        EXPECT_EQ(paperwit::masked(c.value), c.shown) << c.value;
    }
}

// valid_date judges the calendar and not the layout rules of field_value. With the year last, the
// first two numbers are tried both ways: 13/02/2027 works as day first, 02/13/2027 as month first,
// and 13/13/2027 as neither.
TEST(ValidDate, NamesAnExistingCalendarDate) {
    struct Case {
        // Whether the value names a real date. Text with too few parts, such as "1/2" or the empty
        // string, counts as false and is not an error.
        std::string value;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{
             {"01/01/2027", true},
             {"13/02/2027", true},
             {"02/13/2027", true},
             {"13/13/2027", false},
             {"2027-02-29", false},
             {"2028.02.29", true},
             {"1/2/27", true},
             {"31/12/99", true},
             {"00/01/01", false},
             {"1/2/100",
              true},  // year 100 stays 100    {"0/0/0", false},      {"Sept 5 2027", true},
             {"Sept 5, 2027", true},
             {"SEPT 5, 2027", false},  // only "Sept " is shortened
             {"February 29, 2028", true},
             {"Feb 29 2027", false},
             {"June 5 2027", true},
             {"Jun 31 2027", false},
             {"May 31 2027", true},
             {"Jan 32 2027", false},
             {"Jan  5, 2027", true},
             {"Jan 05 2027", true},
             {"Dec 31 9999", true},
             {"1/2", false},
             {"", false}}) {
        // The value is added to the message because the loop runs many cases within one test.
        EXPECT_EQ(paperwit::valid_date(c.value), c.valid) << c.value;
    }
}

// An empty result means the line is withheld. Digits are judged by how they are grouped and how
// many there are: "Room 101" and "555 12 34 56" are withheld, "Route 66" passes. An "@", a tag in
// angle brackets or a personal word such as "account" withholds the whole line, not just that
// word.
TEST(SafeExcerpt, WithholdsPersonalLinesAndCutsAt150) {
    struct Case {
        std::string value, excerpt;
    };
    // 200 characters of 40 five-character words; the cut after 150 leaves a trailing blank.
    std::string sentence, first_150;
    // Each piece is five characters but six bytes, because "ä" takes two bytes in UTF-8. A cut
    // counted in bytes would stop after 25 pieces and not 30.
    for (int i = 0; i < 40; ++i) sentence += "äbcd ";
    for (int i = 0; i < 30; ++i) first_150 += "äbcd ";
    // The last byte is the plain blank of the final piece, so removing one char cannot split a
    // letter. The expected excerpt is therefore 149 characters long.
    first_150.pop_back();
    for (const Case& c :
         std::vector<Case>{{"Room 101 is ready", ""},
                           {"Your account is open", ""},
                           {"Write to desk@example.org", ""},
                           {"Call 555 12 34 56", ""},
                           {"a <b> tag", ""},
                           {"Date of birth is known", ""},
                           {"Your ID card", ""},
                           {"Plain words with no digits", "Plain words with no digits"},
                           {"  Padded line  ", "Padded line"},
                           {"Accountable people", "Accountable people"},  // a whole word only
                           {"Route 66 is long", "Route 66 is long"},
                           {"Your İD card", ""},  // ignoring case, I also matches İ
                           // An undertie or a combining accent is no word character, so the
                           // word beside it still stands alone.
                           {"Your \u203faccount is open", ""},
                           {"Your account\u0301 is open", ""},
                           {sentence, first_150}}) {
        EXPECT_EQ(paperwit::safe_excerpt(c.value), c.excerpt) << c.value;
    }
}

}  // namespace
