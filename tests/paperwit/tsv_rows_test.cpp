/*
 * Checks how lines_from_tsv turns Tesseract's TSV output into text rows. Each test writes TSV by
 * hand, mostly with word(), and compares the text, confidence or box of the rows that come back.
 * Together the cases follow the path of the data: lines that are not words are dropped, words are
 * grouped by their page, block, paragraph and line fields, groups are cut at wide gaps, and the
 * rows are sorted by position. Input that cannot be read as numbers or text ends in
 * host::ValueError instead of a partial result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/errors.h"
#include "paperwit/paperwit.h"

namespace {

using paperwit::lines_from_tsv;
using paperwit::TextRow;

// The twelve column names. A test may leave this line out: rows are read from a bare word line as
// well.
const std::string HEADER =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_"
    "num\tleft\ttop\twidth\theight\tconf\ttext\n";

// One word line of Tesseract's TSV on text line `line` of block 1.
std::string word(int line, int left, int top, int width, int height, const std::string& conf,
                 const std::string& text) {
    // The level is 5, and page, block, paragraph and word number are fixed at 1, so words with the
    // same `line` fall into one group. Position and size are written as whole numbers, while conf
    // stays a string so that a test can choose its exact spelling.
    return "5\t1\t1\t1\t" + std::to_string(line) + "\t1\t" + std::to_string(left) + "\t" +
           std::to_string(top) + "\t" + std::to_string(width) + "\t" + std::to_string(height) +
           "\t" + conf + "\t" + text + "\n";
}

TEST(LinesFromTsv, SkipsEverythingButWordsWithText) {
    std::string structure = HEADER + "1\t1\t0\t0\t0\t0\t0\t0\t800\t600\t-1\t\n" +
                            "2\t1\t1\t0\t0\t0\t10\t10\t500\t40\t-1\t\n" +
                            "3\t1\t1\t1\t0\t0\t10\t10\t500\t40\t-1\t\n" +
                            "4\t1\t1\t1\t1\t0\t10\t10\t500\t40\t-1\t\n";
    // Levels 1 to 4 describe the page, block, paragraph and line around the words and carry no
    // text, so a page without words gives no rows, just as empty input does.
    EXPECT_TRUE(lines_from_tsv(structure).empty());
    EXPECT_TRUE(lines_from_tsv("").empty());
    std::string skipped = HEADER + "5\t1\t1\t1\t1\t1\t10\t10\t50\t20\t95\n" +  // 11 fields
                          "4\t1\t1\t1\t1\t1\t10\t10\t50\t20\t95\tword\n" +     // level 4
                          word(1, 10, 10, 50, 20, "95", "   ") +               // only blanks
                          " 5\t1\t1\t1\t1\t1\t10\t10\t50\t20\t95\tword\n";     // level is not "5"
    EXPECT_TRUE(lines_from_tsv(skipped).empty());
}

TEST(LinesFromTsv, KeepsTabsInsideTheTextField) {
    // The text is the twelfth field and takes the rest of the line, so further tabs belong to it.
    // Blanks and tabs at its ends are trimmed, which turns "\tab\tcd\t" into "ab\tcd".
    auto rows = lines_from_tsv(word(1, 10, 10, 50, 20, "95", "\tab\tcd\t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "ab\tcd");
}

TEST(LinesFromTsv, CutsALineAtWideGaps) {
    struct Case {
        // value_left is the left edge of the third word. Its gap is counted from the right edge of
        // "number:", 190 + 110 = 300, so 371 means a gap of 71.
        int value_left, height;
        std::vector<std::string> texts;
    };
    // "Policy" 100..180 and "number:" 190..300; the threshold is max(3.5 × height, 60).
    for (const Case& c : std::vector<Case>{
             {371, 20, {"Policy number:", "1234"}},  // gap 71 > 70
             {370, 20, {"Policy number: 1234"}},     // gap exactly 70 does not cut
             {361, 10, {"Policy number:", "1234"}},  // 3.5 × 10 is below 60: gap 61 cuts
             {360, 10, {"Policy number: 1234"}},
             {250, 20, {"Policy number: 1234"}}}) {  // overlapping words never cut
        std::string tsv = HEADER + word(1, 100, 10, 80, c.height, "90", "Policy") +
                          word(1, 190, 10, 110, c.height, "90", "number:") +
                          word(1, c.value_left, 10, 60, c.height, "90", "1234");
        std::vector<std::string> texts;
        for (const TextRow& row : lines_from_tsv(tsv)) texts.push_back(row.text);
        EXPECT_EQ(texts, c.texts) << "value at " << c.value_left << ", height " << c.height;
    }
}

TEST(LinesFromTsv, RowConfidenceIsTheLowestOfWordsWithLettersOrDigits) {
    auto rows = lines_from_tsv(
        HEADER + word(1, 10, 10, 5, 20, "20", "|") + word(1, 20, 8, 40, 24, "91", "1234") +
        word(2, 10, 60, 5, 20, "95", "-") + word(2, 20, 60, 5, 20, "95", "|"));
    ASSERT_EQ(rows.size(), 1u);  // the dash and bar alone give no row
    // The bar stays in the text, but its confidence of 20 is not counted. The box is left, top,
    // right, bottom and encloses both words: left 10 from the bar, top 8, right 20 + 40 = 60 and
    // bottom 8 + 24 = 32 from "1234".
    EXPECT_EQ(rows[0], (TextRow{"| 1234", 91, {10, 8, 60, 32}}));
    rows = lines_from_tsv(HEADER + word(1, 10, 10, 30, 20, "96.5", "Ab") +
                          word(1, 45, 10, 30, 20, "71.25", "cd") +
                          word(1, 80, 10, 30, 20, "88", "ef"));
    ASSERT_EQ(rows.size(), 1u);
    // The lowest value is taken as it is, fraction included. An average would give 85.25.
    EXPECT_DOUBLE_EQ(rows[0].confidence, 71.25);
}

TEST(LinesFromTsv, SortsByTopThenLeftAndNeverJoinsTwoLines) {
    // "right" ends at 340 and "beside" starts at 345 at the same height. A gap of 5 would join
    // them within one line, but their line numbers differ, so they stay two rows.
    std::string tsv =
        HEADER + word(1, 500, 11, 40, 20, "90", "late") + word(2, 300, 10, 40, 20, "90", "right") +
        word(3, 100, 10, 40, 20, "90", "left") + word(4, 345, 10, 40, 20, "90", "beside");
    std::vector<std::string> texts;
    for (const TextRow& row : lines_from_tsv(tsv)) texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"left", "right", "beside", "late"}));
}

TEST(LinesFromTsv, GroupsByPageBlockParagraphAndLineAsTexts) {
    // Block 01 and block 1 are different keys; the group of a key keeps its first position.
    std::string tsv = HEADER + "5\t1\t1\t1\t1\t1\t10\t10\t30\t20\t90\tone\n" +
                      "5\t1\t01\t1\t1\t1\t45\t10\t30\t20\t90\ttwo\n" +
                      "5\t1\t1\t1\t1\t2\t80\t10\t30\t20\t90\tthree\n";
    std::vector<std::string> texts;
    for (const TextRow& row : lines_from_tsv(tsv)) texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"one three", "two"}));
}

TEST(LinesFromTsv, ReadsNumbersAsPythonDoes) {
    // Blanks around a number, a plus sign, an underscore between digits, digits of another script
    // and an exponent are all accepted. The right edge is 10 + 1000 = 1010 and the bottom 20 + 30
    // = 50. The carriage return at the end does not reach the text.
    auto rows = lines_from_tsv("5\t1\t1\t1\t1\t1\t 10 \t+20\t1_000\t٣٠\t9.5e1\tok\r\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (TextRow{"ok", 95, {10, 20, 1010, 50}}));
}

TEST(LinesFromTsv, MalformedWordLinesFailWithAValueError) {
    // Six one-character fields with their tabs fill positions 0 to 11, so replace(12, 2, ...) hits
    // the left value. The other lines hold a fraction where a whole number is needed, confidences
    // that are a word, empty or "nan(1)", a left edge too large for 32 bits, one that fits but
    // overflows once the width of 50 is added, and text that is not valid UTF-8.
    for (std::string bad : {word(1, 10, 10, 50, 20, "95", "x").replace(12, 2, "1O"),  // left "1O"
                            std::string("5\t1\t1\t1\t1\t1\t10\t10\t5.0\t20\t95\tword\n"),
                            std::string("5\t1\t1\t1\t1\t1\t10\t10\t50\t20\tninety\tword\n"),
                            std::string("5\t1\t1\t1\t1\t1\t10\t10\t50\t20\t\tword\n"),
                            std::string("5\t1\t1\t1\t1\t1\t10\t10\t50\t20\tnan(1)\tword\n"),
                            std::string("5\t1\t1\t1\t1\t1\t99999999999\t10\t50\t20\t95\tword\n"),
                            std::string("5\t1\t1\t1\t1\t1\t2147483647\t10\t50\t20\t95\tword\n"),
                            std::string("5\t1\t1\t1\t1\t1\t10\t10\t50\t20\t95\t\xff\xfe\n")}) {
        EXPECT_THROW(lines_from_tsv(HEADER + bad), host::ValueError) << bad;
    }
}

}  // namespace
