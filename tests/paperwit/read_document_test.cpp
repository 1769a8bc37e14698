/*
 * Runs the whole reader, from an image to the finished document, against real language data and
 * real recognition. The sample document is the common yardstick: drawn light on dark, stored
 * turned, or read by an engine started ahead, it must give the same fields. Other tests point the
 * reader at a private models folder to see how it fails and recovers, or shorten its time limit.
 * Those settings and the count of language checks belong to the process, so the fixture resets the
 * settings after each test and the tests compare counts with a starting value.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "host/digest.h"
#include "host/errors.h"
#include "paperwit/paperwit.h"
#include "paperwit/prepare.h"
#include "paperwit/recognise.h"
#include "paperwit/testing.h"

namespace {

namespace fs = std::filesystem;
using paperwit::Document;
using paperwit::Field;

// Both roots are macros supplied by the build, so the tests don't depend on the working directory.
const fs::path INSTALLED_MODELS = fs::path(NORVANE_DIST_DIR) / "models";
const fs::path DATA = fs::path(NORVANE_TEST_DATA) / "paperwit";

// The policy number is drawn as TEST-33881234, but the reader hands out only its last four digits
// behind a mask.
const std::vector<Field> SAMPLE_FIELDS = {{"Insurer", "North Valley Example Mutual"},
                                          {"Policy number", "•••• 1234"},
                                          {"Effective date", "01/01/2027"},
                                          {"Expiration date", "01/01/2028"},
                                          {"Deductible", "$1,000"}};

// A failed ASSERT_TRUE leaves only this helper, not the test that called it, so lines after the
// call still run.
void expect_sample_reading(const paperwit::DocumentResult& doc) {
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->error);
    EXPECT_EQ(doc->kind, "Insurance document");
    EXPECT_EQ(doc->fields, SAMPLE_FIELDS);
    EXPECT_TRUE(doc->excerpts.empty());
    EXPECT_EQ(paperwit::card_text(doc), "Insurance document · Expiration date 01/01/2028");
    std::string details = paperwit::detail_text(doc);
    // The amount must appear in the details while the full policy number must not, so masking is
    // checked in the text as well as in the fields.
    EXPECT_NE(details.find("$1,000"), std::string::npos);
    EXPECT_EQ(details.find("33881234"), std::string::npos);
}

// Each test may point the reader at a folder of its own; the installed one comes back after.
class Reading : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep runs side by side out of each other's folders.
        // Removing the folder first clears what an interrupted run with the same id may have left.
        folder_ = fs::temp_directory_path() /
                  ("paperwit-models-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The overrides outlive the fixture object, so without this reset the next test would read
        // from a deleted folder or under a shortened limit.
        paperwit::testing::use_models_folder(std::nullopt);
        paperwit::testing::use_recognition_deadline(std::nullopt);
        fs::remove_all(folder_);
    }
    void write_language_file(const std::string& bytes) {
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement, before the reader opens it.
        std::ofstream(folder_ / "eng.traineddata", std::ios::binary | std::ios::trunc) << bytes;
    }
    void install_language_file() {
        // Overwriting is needed because a test may have put a damaged file under the same name,
        // and copy_file would otherwise report an error.
        fs::copy_file(INSTALLED_MODELS / "eng.traineddata", folder_ / "eng.traineddata",
                      fs::copy_options::overwrite_existing);
    }
    // Starts out empty, and has no effect on the reader until a test passes it to
    // use_models_folder.
    fs::path folder_;
};

TEST_F(Reading, ReadsTheSampleDocument) {
    expect_sample_reading(paperwit::read_document(paperwit::sample_document()));
}

TEST_F(Reading, RowsAreInPixelsOfThePreparedImage) {
    // Recognition is called directly on the prepared image, 1720 × 740 for this sample, so the
    // boxes below are in its pixels and not in those of the 860 × 370 original.
    auto prepared = paperwit::prepare(paperwit::sample_document());
    ASSERT_TRUE(prepared);
    paperwit::Recognition recognition = paperwit::recognise(prepared->gray);
    ASSERT_TRUE(recognition.finished);
    // Fatal on purpose: the loop below indexes six rows.
    ASSERT_EQ(recognition.rows.size(), 6u);
    const std::array<std::string, 6> texts = {
        "SAMPLE INSURANCE DOCUMENT",    "Insurer: North Valley Example Mutual",
        "Policy number: TEST-33881234", "Effective date: 01/01/2027",
        "Expiration date: 01/01/2028",  "Deductible: $1,000"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const paperwit::TextRow& row = recognition.rows[i];
        EXPECT_EQ(row.text, texts[i]);
        EXPECT_GT(row.confidence, 90) << row.text;
        // Drawn at (34, 20 + 54 i) and enlarged twofold: the ink starts near twice that.
        EXPECT_NEAR(row.box.left, 68, 6) << row.text;
        // For the second line, i = 1, the expected top is 2 × (20 + 54) = 148, give or take 16
        // because the ink begins below the drawing position.
        EXPECT_NEAR(row.box.top, 2 * (20 + 54 * int(i)), 16) << row.text;
        EXPECT_GT(row.box.height(), 30) << row.text;
    }
}

TEST_F(Reading, LightTextOnADarkGroundIsInvertedFirst) {
    // Same size, text and positions as the sample, with the colours swapped, so the same reading
    // is expected.
    imaging::Image page = imaging::Image::solid(860, 370, {0, 0, 0});
    const std::array<std::string, 6> lines = {
        "SAMPLE INSURANCE DOCUMENT",    "Insurer: North Valley Example Mutual",
        "Policy number: TEST-33881234", "Effective date: 01/01/2027",
        "Expiration date: 01/01/2028",  "Deductible: $1,000"};
    for (std::size_t i = 0; i < lines.size(); ++i)
        page = imaging::draw_text(page, 34, 20 + 54 * int(i), lines[i], "DejaVu Sans", 27,
                                  {255, 255, 255});
    auto prepared = paperwit::prepare(page);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->inverted);
    expect_sample_reading(paperwit::read_document(page));
}

TEST_F(Reading, AnExifTurnedPageIsReadUpright) {
    imaging::Image stored = imaging::Image::open(DATA / "sample_turned_exif6.jpg");
    // Opening the file leaves the pixels as stored, so it is read_document that has to apply the
    // orientation.
    ASSERT_EQ(stored.width(), 370);  // stored a quarter turn away from upright
    expect_sample_reading(paperwit::read_document(stored));
}

TEST_F(Reading, TinyAndBlankImagesAreNothingWithoutRecognition) {
    // With no language data at all, only an image that reaches recognition can fail.
    paperwit::testing::use_models_folder(folder_);
    int checks = paperwit::testing::language_checks();
    EXPECT_FALSE(paperwit::read_document(imaging::Image::solid(30, 2000, {0, 0, 0})));
    EXPECT_FALSE(paperwit::read_document(imaging::Image::solid(2000, 30, {255, 255, 255})));
    EXPECT_FALSE(paperwit::read_document(imaging::Image::solid(1500, 1000, {255, 255, 255})));
    // An unchanged count shows that the three images were turned away before the language data was
    // looked at.
    EXPECT_EQ(paperwit::testing::language_checks(), checks);
    // A 36-pixel square with ink passes both tests and goes on to recognition.
    imaging::Image small = imaging::draw_text(imaging::Image::solid(36, 36, {255, 255, 255}), 2, 4,
                                              "Ab", "DejaVu Sans", 20, {0, 0, 0});
    EXPECT_THROW(paperwit::read_document(small), host::FileNotFoundError);
}

// An engine handed in reads as the reading's own would, is asked for only when the image
// reaches recognition, and is ended with the reading it served.
TEST_F(Reading, AnEngineStartedAheadServesOneReadingAsItsOwnWould) {
    struct Case {
        const char* name;
        imaging::Image image;
        bool recognised;
    };
    const std::vector<Case> cases = {
        {"sample document", paperwit::sample_document(), true},
        {"page turned by its EXIF data", imaging::Image::open(DATA / "sample_turned_exif6.jpg"),
         true},
        {"blank page", imaging::Image::solid(1500, 1000, {255, 255, 255}), false},
        {"too narrow", imaging::Image::solid(30, 2000, {0, 0, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, since a reading uses up the one it takes.
        paperwit::StartedEngine started = paperwit::start_engine();
        ASSERT_TRUE(started);
        // A weak pointer sees when the engine is destroyed without keeping it alive.
        std::weak_ptr<paperwit::RecognitionEngine> watched = started;
        int asked = 0;
        paperwit::DocumentResult ahead = paperwit::read_document(c.image, [&] {
            ++asked;
            // Moving hands over the only strong reference. A copy would leave one in this scope,
            // and the engine could not expire with the reading.
            return std::move(started);
        });
        // The second reading gets no engine and starts its own, which gives the result to compare
        // with.
        EXPECT_EQ(ahead, paperwit::read_document(c.image));
        EXPECT_EQ(asked, c.recognised ? 1 : 0);
        // When the image is turned away, the callback is not run and the engine is still held by
        // this scope, so expiry is expected only after recognition.
        if (c.recognised) {
            EXPECT_TRUE(watched.expired());
        }
    }
}

TEST_F(Reading, WithoutAStartedEngineTheReadingStartsItsOwnAndFailsAsItWould) {
    // An empty handle is a valid answer from the callback: the reading falls back to starting an
    // engine itself.
    auto none = [] { return paperwit::StartedEngine(); };
    expect_sample_reading(paperwit::read_document(paperwit::sample_document(), none));

    // From here the folder holds no language file, and both ways of starting an engine must raise
    // the same error.
    paperwit::testing::use_models_folder(folder_);
    EXPECT_THROW(paperwit::start_engine(), host::FileNotFoundError);
    EXPECT_THROW(paperwit::read_document(paperwit::sample_document(), none),
                 host::FileNotFoundError);
    write_language_file("not the English language data");
    // Starting ahead and starting within a reading share one loop so that both are held to the
    // same message.
    for (auto attempt :
         {std::function<void()>([] { paperwit::start_engine(); }), std::function<void()>([&] {
              paperwit::read_document(paperwit::sample_document(), none);
          })}) {
        try {
            attempt();
            ADD_FAILURE() << "a damaged file was accepted";
        } catch (const host::RuntimeError& e) {
            EXPECT_STREQ(e.what(), "The local text reader needs a fresh installation.");
        }
    }
}

TEST_F(Reading, AMissingLanguageFileIsAMissingFileError) {
    // The folder exists but is empty, so the error is about the language file and not about the
    // folder.
    paperwit::testing::use_models_folder(folder_);
    EXPECT_THROW(paperwit::read_document(paperwit::sample_document()), host::FileNotFoundError);
    EXPECT_THROW(paperwit::model_directory(), host::FileNotFoundError);
}

TEST_F(Reading, ADamagedLanguageFileFailsUntilItIsReplaced) {
    paperwit::testing::use_models_folder(folder_);
    write_language_file("not the English language data");
    // The counter runs for the whole process and earlier tests may have raised it, so only
    // differences from this value mean anything.
    int checks = paperwit::testing::language_checks();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            paperwit::read_document(paperwit::sample_document());
            ADD_FAILURE() << "a damaged file was accepted";
        } catch (const host::RuntimeError& e) {
            EXPECT_STREQ(e.what(), "The local text reader needs a fresh installation.");
        }
    }
    EXPECT_EQ(paperwit::testing::language_checks(), checks + 2);  // a failure is not remembered

    install_language_file();
    expect_sample_reading(paperwit::read_document(paperwit::sample_document()));
    // The reading and this call together add one check, bringing the total from 2 to 3: once the
    // file has passed, asking for the directory does not check it again.
    EXPECT_EQ(paperwit::model_directory(), fs::absolute(folder_).string());
    EXPECT_EQ(paperwit::testing::language_checks(), checks + 3);

    // After a success the digest is not taken again in this process.
    expect_sample_reading(paperwit::read_document(paperwit::sample_document()));
    EXPECT_EQ(paperwit::testing::language_checks(), checks + 3);
}

TEST_F(Reading, TheInstalledLanguageDataMatchesItsDigest) {
    EXPECT_EQ(paperwit::model_directory(), fs::canonical(INSTALLED_MODELS).string());
    EXPECT_EQ(host::sha256_file(INSTALLED_MODELS / "eng.traineddata"), paperwit::ENGLISH_SHA256);
}

TEST_F(Reading, RecognitionCutOffByItsTimeLimitIsTheErrorRecord) {
    // A limit this short is meant to run out before the sample can be recognised.
    paperwit::testing::use_recognition_deadline(1);
    paperwit::DocumentResult doc = paperwit::read_document(paperwit::sample_document());
    // Running out of time comes back as a document carrying the error, not as an exception, so the
    // card still has a text to show.
    EXPECT_EQ(doc, Document::reading_error());
    EXPECT_EQ(paperwit::card_text(doc), "Text reading incomplete · See Details");
}

}  // namespace
