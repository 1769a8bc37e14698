/*
 * Feeds hand-made text rows, each with a confidence and a box, to organize and checks the document
 * it returns. Rows that are read well enough decide the kind; labels then take their value from
 * the same row, from the right or from below, and a value that is missing, doubtful or
 * contradictory shows as VERIFY. Text without a known kind yields excerpts or no document at all.
 * Many cases sit just on either side of a limit, so the coordinates and confidences matter as much
 * as the words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paperwit/paperwit.h"

namespace {

using paperwit::Document;
using paperwit::Field;
using paperwit::organize;
using paperwit::TextRow;
// Held as a std::string so that it can stand among the expected texts in the case tables and field
// lists.
const std::string VERIFY(paperwit::VERIFY);

// The box is given as left, top, right, bottom, in pixels with y growing downwards.
TextRow row(std::string text, double confidence, int left, int top, int right, int bottom) {
    return TextRow{std::move(text), confidence, {left, top, right, bottom}};
}

// Rows one under another, 20 pixels high, 40 apart, starting at the left margin.
std::vector<TextRow> lines(const std::vector<std::string>& texts, double confidence = 90) {
    // Row i spans 20 + 40i to 40 + 40i, so the third one runs from 100 to 120 and 20 empty pixels
    // separate neighbours.
    std::vector<TextRow> rows;
    for (std::size_t i = 0; i < texts.size(); ++i)
        rows.push_back(row(texts[i], confidence, 20, 20 + 40 * int(i), 400, 40 + 40 * int(i)));
    return rows;
}

TEST(Organize, NoRowsIsNoDocument) {
    EXPECT_FALSE(organize({}));
}

// Each label and value share a row here, so no neighbour is needed. The policy number keeps only
// its last four digits, TEST-33881234 becoming •••• 1234, while the dates and the amount are shown
// in full. The fields follow the order of the rows.
TEST(Organize, ReadsTheSampleInsuranceDocument) {
    auto doc = organize(lines({"SAMPLE INSURANCE DOCUMENT", "Insurer: North Valley Example Mutual",
                               "Policy number: TEST-33881234", "Effective date: 01/01/2027",
                               "Expiration date: 01/01/2028", "Deductible: $1,000"}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->kind, "Insurance document");
    EXPECT_EQ(doc->fields, (std::vector<Field>{{"Insurer", "North Valley Example Mutual"},
                                               {"Policy number", "•••• 1234"},
                                               {"Effective date", "01/01/2027"},
                                               {"Expiration date", "01/01/2028"},
                                               {"Deductible", "$1,000"}}));
    EXPECT_TRUE(doc->excerpts.empty());
}

TEST(Organize, TakesTheValueToTheRightWhenItsConfidenceAllows) {
    struct Case {
        double value_confidence;
        int value_left;
        std::string shown;
    };
    // The label ends at 120 with h = 20: a gap of up to 3 × h = 60 counts.
    for (const Case& c : std::vector<Case>{
             {90, 130, "$500"}, {60, 130, VERIFY}, {90, 180, "$500"}, {90, 181, VERIFY}}) {
        // A left edge of 180 leaves a gap of 180 − 120 = 60, which still counts; 181 leaves 61 and
        // the value is withheld. The insurance row is there for the document's kind and starts 180
        // pixels under the label, well away from it.
        std::vector<TextRow> rows = {
            row("Deductible", 95, 20, 100, 120, 120),
            row("$500", c.value_confidence, c.value_left, 100, c.value_left + 60, 120),
            row("insurance", 95, 20, 300, 200, 320)};
        auto doc = organize(rows);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->field("Deductible"), c.shown)
            << "confidence " << c.value_confidence << ", left " << c.value_left;
    }
}

TEST(Organize, RightNeighbourNeedsVerticalOverlapAndTheNearestWins) {
    // The gaps are 10 pixels for Near Mutual and 50 for Far Mutual, both within reach, so distance
    // alone decides at first. Once the nearer row drops off the line, the search goes on to the
    // farther one instead of giving up.
    std::vector<TextRow> rows = {
        row("Insurer", 95, 20, 100, 100, 120), row("Far Mutual", 95, 150, 100, 300, 120),
        row("Near Mutual", 95, 110, 104, 140, 124),  // overlap 16 of 20: enough (13)
        row("insurance", 95, 20, 300, 200, 320)};
    EXPECT_EQ(organize(rows)->field("Insurer"), "Near Mutual");
    rows[2] = row("Low Mutual", 95, 110, 108, 140, 128);  // overlap 12 < 13: not on the line
    EXPECT_EQ(organize(rows)->field("Insurer"), "Far Mutual");
}

TEST(Organize, ALabelToTheRightLeavesTheValueEmptyAndTheRowBelowUnread) {
    // A1234567 starts 5 pixels under the label and flush with its left edge, yet it is not used:
    // finding another label on the right ends the search. No row has the word insurance, so the
    // kind comes from the policy labels.
    std::vector<TextRow> rows = {row("Policy number", 95, 20, 100, 160, 120),
                                 row("Policy period", 95, 180, 100, 320, 120),
                                 row("A1234567", 95, 20, 125, 120, 145)};
    auto doc = organize(rows);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->kind, "Insurance document");
    EXPECT_EQ(doc->field("Policy number"), VERIFY);
}

TEST(Organize, TakesTheRowBelowWhenItStartsUnderTheLabel) {
    struct Case {
        int top, left;
        std::string shown;
    };
    // Label box 20..100 × 100..110, so h = 10: the row below may start from 2 pixels above the
    // label's bottom to 16 below it, with its left edge within max(14, 15) = 15 pixels.
    for (const Case& c : std::vector<Case>{{112, 20, "North Mutual"},
                                           {108, 20, "North Mutual"},
                                           {107, 20, VERIFY},
                                           {126, 20, "North Mutual"},
                                           {127, 20, VERIFY},
                                           {115, 35, "North Mutual"},
                                           {115, 5, "North Mutual"},
                                           {115, 40, VERIFY}}) {
        // The candidate starts left of the label's right edge, so it can't be taken as a neighbour
        // on the right, and with confidence 95 only its position decides. Tops 108 and 126 are the
        // label's bottom at 110 less 2 and plus 16; lefts 5 and 35 are 15 pixels either side of
        // 20.
        std::vector<TextRow> rows = {
            row("Insurer", 95, 20, 100, 100, 110),
            row("North Mutual", 95, c.left, c.top, c.left + 100, c.top + 10),
            row("insurance", 95, 20, 300, 200, 320)};
        EXPECT_EQ(organize(rows)->field("Insurer"), c.shown)
            << "top " << c.top << ", left " << c.left;
    }
    // A label below is no value.
    auto doc = organize(
        {row("Insurer", 95, 20, 100, 100, 110), row("Deductible: $5", 95, 20, 112, 200, 122)});
    // The second row starts at 112, a place where the first case above accepts a value, but it is
    // read as a field of its own.
    EXPECT_EQ(doc->field("Insurer"), VERIFY);
    EXPECT_EQ(doc->field("Deductible"), "$5");
}

TEST(Organize, ALabelWithoutValueIsListedAsVerify) {
    auto doc = organize(lines({"Insurance certificate", "Policy number"}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->fields, (std::vector<Field>{{"Policy number", VERIFY}}));
}

TEST(Organize, RepeatedLabelsCompareTheirShownValues) {
    struct Case {
        std::string first, second, shown;
    };
    // In the last case the two numbers differ, but both are shown as •••• 4567, so they count as
    // agreeing. The Deductible row between the readings shows that a repeat is merged into the
    // first entry and not added after it.
    for (const Case& c : std::vector<Case>{
             {"Insurer: Acme Mutual", "Insurer: Bolt Mutual", VERIFY},
             {"Insurer: Acme Mutual", "Insurer: Acme Mutual", "Acme Mutual"},
             {"Policy number: AB-1234567", "Policy number: XY 99991234567", "•••• 4567"}}) {
        auto doc = organize(lines({"Insurance", c.first, "Deductible: $5", c.second}));
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->fields.size(), 2u) << c.first;
        EXPECT_EQ(doc->fields[0].value, c.shown) << c.first;  // keeps its first position
        EXPECT_EQ(doc->fields[1].label, "Deductible");
    }
    // Once withheld, a label stays withheld even when a third reading agrees with the first.
    auto doc = organize(lines({"Insurance", "Insurer: Acme", "Insurer: Bolt", "Insurer: Acme"}));
    // Comparing the third reading with the first alone would bring Acme back, so the withheld
    // state has to outlast later rows.
    EXPECT_EQ(doc->field("Insurer"), VERIFY);
}

TEST(Organize, DecidesTheKindFromReadableRows) {
    struct Case {
        std::vector<TextRow> rows;
        std::string kind;
    };
    // The first two cases hold words of two kinds: ID document wins over insurance, and insurance
    // over invoice. The words of one kind may be split between rows, as with Driver's and License.
    // In the fifth case Passport would win if its confidence of 47.9 were enough to be read.
    for (const Case& c : std::vector<Case>{
             {lines({"Passport", "Policy number 778"}), "ID document"},
             {lines({"insurance policy", "INVOICE"}), "Insurance document"},
             {lines({"INVOICE"}), "Invoice"},
             {lines({"Driver's", "License"}), "ID document"},  // across two rows
             {{row("Passport", 47.9, 20, 20, 200, 40), row("Invoice", 90, 20, 60, 200, 80)},
              "Invoice"},  // below 48 the row does not count
             {{row("4d dl", 90, 20, 20, 200, 40)}, "ID document"},
         }) {
        auto doc = organize(c.rows);
        ASSERT_TRUE(doc) << c.kind;
        EXPECT_EQ(doc->kind, c.kind) << c.rows[0].text;
    }
    // The policy row is no label of an ID document and gives nothing.
    auto id = organize(lines({"Passport", "Policy number 778"}));
    EXPECT_TRUE(id->fields.empty());
    auto invoice = organize(lines({"INVOICE"}));
    // A recognised kind is enough for a document, even with neither fields nor excerpts; plain
    // text needs excerpts to become one.
    EXPECT_EQ(*invoice, (Document{false, "Invoice", {}, {}}));
}

TEST(Organize, SkipsRowsBelow48AndShowsNothingBelow70) {
    // There are two limits. At 47.5 the Insurer row leaves no trace, not even a withheld field; at
    // 69.9 the Deductible label is trusted enough to be listed but its value is not shown; exactly
    // 70 shows the value.
    auto doc = organize({row("Insurance", 90, 20, 20, 200, 40),
                         row("Insurer: Acme", 47.5, 20, 60, 200, 80),
                         row("Deductible: $5", 69.9, 20, 100, 200, 120),
                         row("Premium: $7", 70, 20, 140, 200, 160)});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->fields, (std::vector<Field>{{"Deductible", VERIFY}, {"Premium", "$7"}}));
}

TEST(Organize, KeepsExcerptsOfPlainDocuments) {
    struct Case {
        std::vector<TextRow> rows;
        std::vector<std::string> excerpts;  // empty: no document at all
    };
    // One line of five words is enough and one of three is not, but two different lines of three
    // words are. Repeats count once, so three copies of a three-word line still fail. At most two
    // excerpts are kept, the first ones in row order, which is why the last case drops its third
    // line.
    for (const Case& c : std::vector<Case>{
             {lines({"Meeting moved to Thursday afternoon"}, 80),
              {"Meeting moved to Thursday afternoon"}},
             {lines({"Meeting moved Thursday"}, 80), {}},
             {lines({"Meeting moved", "Thursday afternoon now", "Bring the slides"}, 80),
              {"Thursday afternoon now", "Bring the slides"}},  // two words never count
             {lines({"Meeting moved to Thursday afternoon"}, 76.9), {}},
             {lines({"Room 101 is now ready", "Lunch is served at noon"}, 80),
              {"Lunch is served at noon"}},  // withheld lines are no excerpt
             {lines({"Lunch is served", "Lunch is served", "Lunch is served"}, 80),
              {}},  // 3 words once
             {lines({"One two three", "Four five six", "Seven eight nine"}, 80),
              {"One two three", "Four five six"}},
         }) {
        auto doc = organize(c.rows);
        // An empty list expects no document, so the case must end here, before doc is dereferenced
        // below.
        if (c.excerpts.empty()) {
            EXPECT_FALSE(doc) << c.rows[0].text;
            continue;
        }
        ASSERT_TRUE(doc) << c.rows[0].text;
        EXPECT_EQ(doc->kind, "Document");
        EXPECT_EQ(doc->excerpts, c.excerpts);
    }
}

TEST(Organize, ListsAtMost14Fields) {
    // Sixteen labelled rows go in and the last two, Certificate holder and Claim number, are cut,
    // which leaves Premium as the fourteenth. The first row also starts with the word Insurer, a
    // label in its own right, so the longer label has to be matched first.
    auto doc = organize(
        lines({"Insurer NAIC number: 1234567", "Insured property address: Elm Road",
               "Insurer: Acme", "Named insured: Jo Bloggs", "Policy number: A1234567",
               "Policy period: 01/01/2027 to 01/01/2028", "Effective date: 01/01/2027",
               "Expiration date: 01/01/2028", "Type of insurance: Home", "Each occurrence: $1,000",
               "Aggregate limit: $2,000", "Limits of liability: $3,000", "Deductible: $500",
               "Premium: $90", "Certificate holder: Bank", "Claim number: C1234567"}));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->fields.size(), 14u);
    EXPECT_EQ(doc->fields.front(), (Field{"Insurer NAIC number", "•••• 4567"}));
    EXPECT_EQ(doc->fields.back(), (Field{"Premium", "$90"}));
}

}  // namespace
