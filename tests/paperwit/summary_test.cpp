/*
 * Checks the two texts made from a read document: the short line of card_text and the longer text
 * of detail_text. Each case builds a DocumentResult by hand through doc(), passes it straight to
 * one of the two functions and compares the whole string, so a change of wording, separator or
 * spacing shows up here. Fields whose value is VERIFY stand for values that could not be
 * confirmed, and the cases show how the two texts treat them differently. The tests share no
 * changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paperwit/paperwit.h"

namespace {

using paperwit::Document;
using paperwit::DocumentResult;
using paperwit::Field;
// A std::string copy, so that it can stand as a field value in the tables below. The card passes
// over a field with this value, while the details still list it, as "Check the original".
const std::string VERIFY(paperwit::VERIFY);

// Fills Document by position, so the four values must stay in the order of its members. The
// arguments are taken by value and moved on, and excerpts may be left out.
DocumentResult doc(std::string kind, std::vector<Field> fields,
                   std::vector<std::string> excerpts = {}) {
    return Document{false, std::move(kind), std::move(fields), std::move(excerpts)};
}

// No document and a default Document both give empty texts, while the error record gives a message
// of its own in each text. A caller can therefore tell "nothing to show" from "reading failed" by
// the text alone.
TEST(Summary, NothingAndTheErrorRecord) {
    EXPECT_EQ(paperwit::card_text(std::nullopt), "");
    EXPECT_EQ(paperwit::detail_text(std::nullopt), "");
    EXPECT_EQ(paperwit::card_text(Document{}), "");
    EXPECT_EQ(paperwit::detail_text(Document{}), "");
    EXPECT_EQ(paperwit::card_text(Document::reading_error()),
              "Text reading incomplete · See Details");
    EXPECT_EQ(paperwit::detail_text(Document::reading_error()),
              "Text reading did not finish. Try a clearer or smaller selection.");
}

// For some kinds a preferred field is named with its value, wherever it stands in the list:
// Deductible comes first in one case, yet Policy period is shown. A withheld field gives way to
// the next choice, as Issue date does for a withheld Expiration date. Without a preferred field
// the readable ones are counted, so Vendor and Billed to beside a withheld Total give "2 readable
// fields". With nothing to count the card says "See Details", even when there is an excerpt.
TEST(Summary, CardShowsTheMostUsefulReadableField) {
    struct Case {
        DocumentResult document;
        std::string card;
    };
    for (const Case& c : std::vector<Case>{
             {doc("Insurance document", {{"Insurer", "North Valley Example Mutual"},
                                         {"Policy number", "•••• 1234"},
                                         {"Effective date", "01/01/2027"},
                                         {"Expiration date", "01/01/2028"},
                                         {"Deductible", "$1,000"}}),
              "Insurance document · Expiration date 01/01/2028"},
             {doc("Insurance document",
                  {{"Policy period", VERIFY}, {"Expiration date", "01/01/2028"}}),
              "Insurance document · Expiration date 01/01/2028"},
             {doc("Insurance document",
                  {{"Deductible", "$5"}, {"Policy period", "1/1/27 to 1/1/28"}}),
              "Insurance document · Policy period 1/1/27 to 1/1/28"},
             {doc("Invoice", {{"Vendor", "Acme"}, {"Billed to", "Jo"}, {"Total", VERIFY}}),
              "Invoice · 2 readable fields"},
             {doc("Invoice", {{"Vendor", "Acme"}, {"Billed to", VERIFY}}),
              "Invoice · 1 readable field"},
             {doc("Invoice", {{"Vendor", VERIFY}, {"Total", VERIFY}}), "Invoice · See Details"},
             {doc("Invoice", {{"Vendor", "Acme"}, {"Due date", "1/2/27"}, {"Total", "$5"}}),
              "Invoice · Total $5"},
             {doc("ID document", {}), "ID document · See Details"},
             {doc("ID document", {{"Issue date", "1/2/27"}, {"Expiration date", VERIFY}}),
              "ID document · Issue date 1/2/27"},
             {doc("Document", {}, {"Meeting moved to Thursday afternoon"}),
              "Document · See Details"},
             {doc("Document", {{"Subject", "Plans"}, {"Date", "1/2/27"}}),
              "Document · 2 readable fields"},
         }) {
        EXPECT_EQ(paperwit::card_text(c.document), c.card);
    }
}

// Fields come first in the order given, one to a line, then the excerpts as they are. The dot has
// two blanks on each side here, but one on the card.
TEST(Summary, DetailsListEveryFieldThenTheExcerpts) {
    EXPECT_EQ(
        paperwit::detail_text(doc("Insurance document", {{"Insurer", "North Valley Example Mutual"},
                                                         {"Policy number", "•••• 1234"},
                                                         {"Effective date", "01/01/2027"},
                                                         {"Expiration date", "01/01/2028"},
                                                         {"Deductible", "$1,000"}})),
        "Insurer  ·  North Valley Example Mutual\n"
        "Policy number  ·  •••• 1234\n"
        "Effective date  ·  01/01/2027\n"
        "Expiration date  ·  01/01/2028\n"
        "Deductible  ·  $1,000");
    // With neither fields nor excerpts the text is a full sentence, unlike the empty string for
    // Document{}.
    EXPECT_EQ(paperwit::detail_text(doc("ID document", {})),
              "No labeled values were clear enough to display.");
    EXPECT_EQ(paperwit::detail_text(
                  doc("Document", {{"Subject", VERIFY}}, {"First line", "Second line"})),
              "Subject  ·  Check the original\nFirst line\nSecond line");
    // One excerpt is enough to replace that sentence, even without a field.
    EXPECT_EQ(paperwit::detail_text(doc("Document", {}, {"Meeting moved to Thursday afternoon"})),
              "Meeting moved to Thursday afternoon");
}

}  // namespace
