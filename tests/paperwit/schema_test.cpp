/*
 * Checks the vocabulary that gives rows their meaning: labels that open a row, patterns that tell
 * the kind of document, and the rewriting of pattern text before it is compiled. The label cases
 * are tables run through one parameterised test, each naming a document kind, a row, the label
 * expected and the rest of the row. The patterns exist only after the module has been initialised,
 * so these tests rely on the global environment having done that first.
 */
#include "paperwit/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "host/errors.h"
#include "host/module.h"
#include "paperwit/paperwit.h"

namespace {

using paperwit::labels_of;
using paperwit::match_label;

struct LabelCase {
    std::string kind, row, label, value;  // label "" means no label matches
};

void PrintTo(const LabelCase& c, std::ostream* out) {
    *out << c.kind << ": '" << c.row << "'";
}

// Adds no state; it exists to give the parameterised tests a name.
class LabelMatcher : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelMatcher, FindsTheFirstLabelAndWhereItsValueBegins) {
    const LabelCase& c = GetParam();
    // The kind selects the list of labels, so the same row can mean different things: "Issued by"
    // leads to a vendor on an invoice and to an issue date on an ID document.
    auto found = match_label(labels_of(c.kind), c.row);
    if (c.label.empty()) {
        EXPECT_FALSE(found) << "matched " << found->label->label;
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label->label, c.label);
    // The end is a byte offset into the UTF-8 row, past the label, its separator and the spaces
    // around them, so substr gives the value directly. A row that stops after its label gives an
    // empty value.
    EXPECT_EQ(c.row.substr(found->end), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Insurance, LabelMatcher,
    ::testing::Values(
        LabelCase{"Insurance document", "Policy No. 4471", "Policy number", "4471"},
        LabelCase{"Insurance document", "POLICY NUMBER 55-1", "Policy number", "55-1"},
        LabelCase{"Insurance document", "Policy numbers 12", "", ""},
        LabelCase{"Insurance document", "Deductibles: 500", "", ""},
        LabelCase{"Insurance document", "Deductible: $1,000", "Deductible", "$1,000"},
        LabelCase{"Insurance document", "Expiration date \u2013 01/01/2028", "Expiration date",
                  "01/01/2028"},
        LabelCase{"Insurance document", "Deductible \u2014 $500", "Deductible", "\u2014 $500"},
        LabelCase{"Insurance document", "Deductible\u2014$500", "", ""},
        LabelCase{"Insurance document", "Deductible.500", "Deductible",
                  ".500"},  // "." is looked at, not taken
        LabelCase{"Insurance document", "Deductible", "Deductible", ""},
        LabelCase{"Insurance document", "  Premium:: 12", "Premium", ": 12"},  // one separator only
        LabelCase{"Insurance document", "Coverage limit: $1,000,000", "Coverage",
                  "limit: $1,000,000"},
        LabelCase{"Insurance document", "Insurer NAIC code 12345", "Insurer NAIC number", "12345"},
        LabelCase{"Insurance document", "Insurer B name: Acme", "Insurer", "Acme"},
        LabelCase{"Insurance document", "Insured: Jo", "Named insured", "Jo"},
        LabelCase{"Insurance document", "Policy # A1", "Policy number", "A1"},
        LabelCase{"Insurance document", "Policy #A1", "", ""},  // the label runs on into a letter
        LabelCase{"Insurance document", "Claim # 7", "Claim number", "7"},
        LabelCase{"Insurance document", "Polıcy number: 12", "Policy number", "12"},  // dotless ı
        LabelCase{"Insurance document", "\x1cPolicy number\x1c 12", "Policy number", "12"},
        LabelCase{"Insurance document", "Policy number\u180e12", "", ""}));

INSTANTIATE_TEST_SUITE_P(
    OtherKinds, LabelMatcher,
    ::testing::Values(LabelCase{"Invoice", "Invoice #: 123", "Invoice number", "123"},
                      LabelCase{"Invoice", "Due: 01/02/2027", "Due date", "01/02/2027"},
                      LabelCase{"Invoice", "Total due 12", "Amount due", "12"},
                      LabelCase{"Invoice", "Issued by Acme", "Vendor", "Acme"},
                      LabelCase{"ID document", "4d DLN 12345678", "Document number", "12345678"},
                      LabelCase{"ID document", "DOB 01/01/1990", "Date of birth", "01/01/1990"},
                      LabelCase{"ID document", "Issued by State", "Issue date",
                                "by State"},  // "issued" comes first
                      LabelCase{"ID document", "Names 12", "", ""},
                      LabelCase{"Document", "To: Bob", "To", "Bob"},
                      LabelCase{"Document", "Tomorrow", "", ""},
                      LabelCase{"Document", "Account no. 99", "Reference", "99"}));

TEST(KindPatterns, SearchAnywhereIgnoringCase) {
    // A match may start anywhere in the text but must fall on whole words: "passports" and
    // "reinsurance" are refused. A line break between two words counts as a space, as in
    // "driver's\nlicence".
    const auto& v = paperwit::vocabulary();
    EXPECT_TRUE(v.ID.search("Your PASSPORT, please"));
    EXPECT_TRUE(v.ID.search("driver's\nlicence"));
    EXPECT_FALSE(v.ID.search("passports"));
    EXPECT_TRUE(v.INVOICE.search("please bill to the office"));
    EXPECT_TRUE(v.INVOICE.search("AMOUNT DUE"));
    EXPECT_TRUE(v.INSURANCE.search("policy no 5"));
    EXPECT_TRUE(v.INSURANCE.search("Policy period"));
    EXPECT_TRUE(v.INSURANCE.search("\u0130NSURANCE"));  // İ
    EXPECT_FALSE(v.INSURANCE.search("reinsurance"));
}

TEST(PatternDialect, RewritesWhiteSpaceAndDottedI) {
    using paperwit::python_pattern;
    // White space is spelled out as explicit ranges, from tab to carriage return and from \x{1c}
    // to the space, then the Unicode spaces. This is what lets \x1c pass around a label.
    EXPECT_EQ(python_pattern("a\\sb", false),
              "a[\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
              "\\x{202f}\\x{205f}\\x{3000}]b");
    EXPECT_EQ(python_pattern("[A-Z]{2}", true), "[A-Z\\x{130}\\x{131}]{2}");
    EXPECT_EQ(python_pattern("[A-H]", true), "[A-H]");
    EXPECT_EQ(python_pattern("[^A-Za-z0-9]", false), "[^A-Za-z0-9]");
    EXPECT_EQ(python_pattern("\\bID\\b", true), "\\b[iI\\x{130}\\x{131}]D\\b");
    // A bracket directly after the opening one is an ordinary member, so the class ends at the
    // second closing bracket and the additions go in before that.
    EXPECT_EQ(python_pattern("[]i]", true), "[]i\\x{130}\\x{131}]");
}

TEST(ModuleLoad, RefusesASecondInitialisationAndReportsBadPatterns) {
    // The environment has already initialised the module in this process, so this call is the
    // second one.
    EXPECT_THROW(host::initialise_module("paperwit", paperwit_module_init), host::ImportError);
    // A pattern that cannot be compiled is reported as a value error at once, not at its first
    // search.
    EXPECT_THROW(paperwit::compile("(?:unclosed", true), host::ValueError);
}

}  // namespace
