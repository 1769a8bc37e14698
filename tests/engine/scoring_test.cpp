/*
 * Checks a whole scan: evaluate opens the models that the session cache lacks, announces each
 * step, scores the image and lists the regions that both models flag. Some tests use the bundled
 * models, others put small test models with known outputs into the cache under the bundled names,
 * which skips the digest test. Sessions is passed by reference and filled by evaluate, so what one
 * call opened is there for the next. Recorder collects the announcements, whose order and number
 * the tests compare along with scores, regions and error texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/test_images.h"
#include "host/errors.h"
#include "host/module.h"
#include "norvane_app/engine/engine.h"

namespace {

using namespace engine;
using engine_test::Canvas;
using engine_test::GREY;
using engine_test::TempDir;
namespace fs = std::filesystem;

const char* const ANALYZING = "Analyzing selected image on this computer...";
const char* const LOADING_VERIDANE = "Loading Veridane v3\u2026";
const char* const LOADING_FRONTIER = "Loading Frontier Aug '26\u2026";

// The callback keeps a pointer to this object, so a Recorder must outlive the call it is passed to
// and must not be moved meanwhile.
struct Recorder {
    std::vector<std::string> texts;
    Announce callback() {
        return [this](const std::string& text) { texts.push_back(text); };
    }
};

// A cache whose two entries are test models, opened without the digest test as the
// application's own cache would hold them.
Sessions fixture_sessions(const char* veridane, const char* frontier) {
    Sessions sessions;
    // The keys must be the file names of the model table. Under any other key evaluate would find
    // the model missing and load the bundled one instead.
    sessions["veridane-v3.onnx"] = open_session(engine_test::test_models() / veridane);
    sessions["frontier-aug26.onnx"] = open_session(engine_test::test_models() / frontier);
    return sessions;
}

// Row by row from the top left, the order in which evaluate reports regions. Halves round down and
// the right and bottom parts take the rest, so a width of 1001 splits into 500 and 501 with no gap
// or overlap.
std::vector<PixelBox> quadrants(int w, int h) {
    return {{0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2}, {0, h / 2, w / 2, h}, {w / 2, h / 2, w, h}};
}

TEST(Runtime, LoadsOnTheFirstEvaluationNotWithTheModule) {
    // Run in a fresh process, so that no other test has loaded the runtime yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells which step failed: 2 if the module was not initialised, 3 if the runtime
    // was loaded too early, 4 if it was still absent after a scan. _Exit ends the child at once,
    // without running destructors or exit handlers. The empty pattern accepts whatever the child
    // prints.
    EXPECT_EXIT(
        {
            if (!host::module_initialised("norvane_app")) std::_Exit(2);
            if (host::library_loaded(NORVANE_ORT_FILE)) std::_Exit(3);
            Sessions sessions;
            evaluate(imaging::Image::solid(384, 384, GREY), nullptr, sessions);
            std::_Exit(host::library_loaded(NORVANE_ORT_FILE) ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Evaluate, AnnouncesEachModelOnceThenOnlyTheAnalysis) {
    Sessions sessions;
    Recorder first;
    const Evaluation result =
        evaluate(imaging::Image::solid(384, 384, GREY), first.callback(), sessions);
    EXPECT_EQ(first.texts,
              (std::vector<std::string>{LOADING_VERIDANE, LOADING_FRONTIER, ANALYZING}));
    ASSERT_EQ(sessions.size(), 2u);
    // Copies of the shared pointers, compared after the second call to show that the cache still
    // holds the very same sessions.
    const auto veridane = sessions.at("veridane-v3.onnx"),
               frontier = sessions.at("frontier-aug26.onnx");

    // A plain image: two finite, low probabilities and no region (no photo, under 480 pixels).
    for (std::size_t i = 0; i < MODEL_COUNT; ++i) {
        EXPECT_TRUE(std::isfinite(result.scores[i]));
        EXPECT_LT(result.scores[i], MODEL_SPECS[i].threshold);
    }
    EXPECT_TRUE(result.regions.empty());

    Recorder second;
    const Evaluation again =
        evaluate(imaging::Image::solid(384, 384, GREY), second.callback(), sessions);
    // With both models in the cache no loading text may appear, only the analysis.
    EXPECT_EQ(second.texts, (std::vector<std::string>{ANALYZING}));
    EXPECT_EQ(sessions.at("veridane-v3.onnx"), veridane);  // never replaced
    EXPECT_EQ(sessions.at("frontier-aug26.onnx"), frontier);
    EXPECT_EQ(again.scores, result.scores);
}

TEST(Evaluate, ReferenceModelsRespondToTextureAndColour) {
    const int side = 440;  // not rescaled, so pixel noise reaches the models unchanged
    // Noise over the whole canvas has no margins and so is no framed photo, and 440 is below the
    // 480 pixels that quadrants need. That is why each case expects no regions.
    const PixelBox all{0, 0, side, side};
    struct Case {
        const char* name;
        imaging::Image image;
        bool veridane, frontier;
    };
    const Case cases[] = {
        {"flat grey", Canvas(side, side, GREY).image(), false, false},
        {"grey noise", Canvas(side, side).grey_noise(all).image(), true, false},
        {"flat red", Canvas(side, side, {230, 20, 20}).image(), false, true},
        {"saturated noise", Canvas(side, side).colour_noise(all).image(), true, true},
        {"soft gradient", Canvas(side, side).ramp({0, 0, 51, side}).image(), false, false},
    };
    // Shared by the cases, so the models are opened only once.
    Sessions sessions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Evaluation result = evaluate(c.image, nullptr, sessions);
        // A score equal to its threshold counts as flagged, hence >= and not >.
        EXPECT_EQ(result.scores[0] >= MODEL_SPECS[0].threshold, c.veridane) << result.scores[0];
        EXPECT_EQ(result.scores[1] >= MODEL_SPECS[1].threshold, c.frontier) << result.scores[1];
        EXPECT_TRUE(result.regions.empty());
    }
}

TEST(Evaluate, FlagsTheRegionsThatBothModelsFlag) {
    Sessions sessions;
    // One quadrant of saturated noise in an 880 × 880 grey image: the whole image stays quiet.
    const imaging::Image quadrant = Canvas(880, 880, GREY).colour_noise({440, 0, 880, 440}).image();
    const Evaluation q = evaluate(quadrant, nullptr, sessions);
    // The scores cover the whole image, in which three quarters are plain grey, so a region can be
    // flagged while both scores stay below their thresholds.
    EXPECT_LT(q.scores[0], MODEL_SPECS[0].threshold);
    EXPECT_LT(q.scores[1], MODEL_SPECS[1].threshold);
    EXPECT_EQ(q.regions, (std::vector<PixelBox>{{440, 0, 880, 440}}));

    // Grey noise in a quadrant: only one model flags it, so it is no region.
    const Evaluation grey =
        evaluate(Canvas(880, 880, GREY).grey_noise({0, 440, 440, 880}).image(), nullptr, sessions);
    EXPECT_TRUE(grey.regions.empty());

    // A photo framed by a white page: the framed photo is the region, no quadrant holds enough.
    const imaging::Image page = Canvas(1320, 880).colour_noise({330, 220, 990, 660}).image();
    const Evaluation framed = evaluate(page, nullptr, sessions);
    // The expected region is taken from the search itself, because the thumbnail can make the box
    // a few pixels wider than the drawn photo.
    const auto photo = framed_photo_box(page);
    ASSERT_TRUE(photo);
    EXPECT_EQ(framed.regions, (std::vector<PixelBox>{*photo}));

    // Saturated noise everywhere: every quadrant (enlarged to 440 rows, so the noise stays
    // vivid) is flagged, in candidate order; a full-frame photo is no framed photo.
    const Evaluation all =
        evaluate(Canvas(960, 600).colour_noise({0, 0, 960, 600}).image(), nullptr, sessions);
    EXPECT_EQ(all.regions, quadrants(960, 600));
}

TEST(Evaluate, QuadrantsFrom480PixelsOnTheShorterSide) {
    // Models that score exactly their thresholds flag every candidate they see.
    Sessions sessions =
        fixture_sessions("veridane_at_threshold.onnx", "frontier_at_threshold.onnx");
    struct Case {
        Size size;
        std::vector<PixelBox> expected;
    };
    // A plain image has no framed photo, so the quadrants are the only candidates. The shorter
    // side decides, whichever it is: 479 gives none even beside 1000, and 480 gives all four.
    const Case cases[] = {
        {{479, 1000}, {}},
        {{1000, 479}, {}},
        {{480, 1000}, quadrants(480, 1000)},
        {{1001, 601},
         {{0, 0, 500, 300}, {500, 0, 1001, 300}, {0, 300, 500, 601}, {500, 300, 1001, 601}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
        Recorder recorder;
        const Evaluation result = evaluate(imaging::Image::solid(c.size.width, c.size.height, GREY),
                                           recorder.callback(), sessions);
        // Compared exactly, since the test depends on scores that sit on the threshold and not
        // just near it.
        EXPECT_EQ(result.scores, (Scores{0.65, 0.65}));
        EXPECT_EQ(result.regions, c.expected);
        EXPECT_EQ(recorder.texts, (std::vector<std::string>{ANALYZING}));
    }
}

// At 1000 × 1000 the quadrants are candidates, and one model flags them all, but a region needs
// both.
TEST(Evaluate, OneModelBelowItsThresholdFlagsNothing) {
    Sessions sessions =
        fixture_sessions("veridane_at_threshold.onnx", "frontier_below_threshold.onnx");
    const Evaluation result = evaluate(imaging::Image::solid(1000, 1000, GREY), nullptr, sessions);
    EXPECT_EQ(result.scores[0], 0.65);
    EXPECT_LT(result.scores[1], 0.65);
    // The score misses the threshold by less than 0.0000001, so rounding it before the comparison
    // would wrongly let it pass.
    EXPECT_GT(result.scores[1], 0.6499999);
    EXPECT_TRUE(result.regions.empty());
    EXPECT_EQ(assessment(result.scores, result.regions, imaging::Image::solid(1000, 1000, GREY)),
              "mixed");
}

TEST(Scores, OutputsOutsideTheContractFail) {
    struct Case {
        const char* veridane;
        const char* frontier;
        const char* error;
    };
    // A NaN has to be an error of its own: NaN >= 0.65 is false, so it would otherwise pass for an
    // unflagged image. The message names the model, which shows whose output was refused.
    const Case cases[] = {
        {"wide_output.onnx", "frontier_at_threshold.onnx",
         "Veridane v3 returned an unexpected output shape"},
        {"veridane_at_threshold.onnx", "wide_output.onnx",
         "Frontier Aug '26 returned an unexpected output shape"},
        {"nan_logit.onnx", "frontier_at_threshold.onnx", "Veridane v3 returned an invalid score"},
        {"veridane_at_threshold.onnx", "nan_logit.onnx",
         "Frontier Aug '26 returned an invalid score"},
        // The first model fails first, whatever the second would do.
        {"nan_logit.onnx", "wide_output.onnx", "Veridane v3 returned an invalid score"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Both models are in the cache from the start, so an error can only come from running them
        // and not from opening them.
        Sessions sessions = fixture_sessions(c.veridane, c.frontier);
        try {
            evaluate(imaging::Image::solid(384, 384, GREY), nullptr, sessions);
            ADD_FAILURE() << "no error";
        } catch (const host::RuntimeError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(Scores, EveryModelMustBeOpen) {
    Sessions sessions;
    // scores only looks sessions up and, unlike evaluate, does not open what is missing.
    EXPECT_THROW(scores(imaging::Image::solid(384, 384, GREY), sessions), host::KeyError);
}

TEST(Evaluate, SecondModelMissingKeepsTheFirstSession) {
    TempDir folder;
    // Only the first model is in the folder, so evaluate gets through one load and fails on the
    // next.
    fs::copy_file(BUNDLED_MODELS / "veridane-v3.onnx", folder.path() / "veridane-v3.onnx");
    Sessions sessions;
    Recorder first;
    try {
        evaluate(imaging::Image::solid(384, 384, GREY), first.callback(), sessions, folder.path());
        ADD_FAILURE() << "no error";
    } catch (const host::RuntimeError& error) {
        EXPECT_STREQ(error.what(),
                     "Frontier Aug '26 is missing or damaged. Extract a fresh copy of Norvane.");
    }
    // A model is announced before it is opened, so the text for the second appears although its
    // file is missing. The analysis is not announced, as scoring never starts.
    EXPECT_EQ(first.texts, (std::vector<std::string>{LOADING_VERIDANE, LOADING_FRONTIER}));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions.count("veridane-v3.onnx"));

    // Once the file is back, only the second model is announced and opened.
    fs::copy_file(BUNDLED_MODELS / "frontier-aug26.onnx", folder.path() / "frontier-aug26.onnx");
    Recorder second;
    evaluate(imaging::Image::solid(384, 384, GREY), second.callback(), sessions, folder.path());
    EXPECT_EQ(second.texts, (std::vector<std::string>{LOADING_FRONTIER, ANALYZING}));
    EXPECT_EQ(sessions.size(), 2u);
}

TEST(Evaluate, DamagedFirstModelOpensNothing) {
    TempDir folder;
    // A sound model under the wrong name: only the digest in the table gives it away.
    fs::copy_file(BUNDLED_MODELS / "frontier-aug26.onnx", folder.path() / "veridane-v3.onnx");
    fs::copy_file(BUNDLED_MODELS / "frontier-aug26.onnx", folder.path() / "frontier-aug26.onnx");
    Sessions sessions;
    Recorder recorder;
    EXPECT_THROW(evaluate(imaging::Image::solid(384, 384, GREY), recorder.callback(), sessions,
                          folder.path()),
                 host::RuntimeError);
    // Loading stops at the first failure, so the intact second model is neither announced nor
    // opened.
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{LOADING_VERIDANE}));
    EXPECT_TRUE(sessions.empty());
}

// Sessions opened ahead change nothing a scan shows: the same announcements, scores and
// failures as opening them in evaluate, in every state of the model folder.
TEST(OpenedAhead, AScanSeesWhatItWouldHaveSeenWithoutThem) {
    struct Case {
        const char* name;
        // Each list holds one name or none; with none, that file is left out of the folder.
        std::vector<const char*> veridane_from;  // copied into the folder as veridane-v3.onnx
        std::vector<const char*> frontier_from;  // ... and as frontier-aug26.onnx
        std::size_t opened_ahead;
    };
    const std::vector<Case> cases = {
        {"both models in place", {"veridane-v3.onnx"}, {"frontier-aug26.onnx"}, 2},
        {"second model missing", {"veridane-v3.onnx"}, {}, 1},
        {"first model damaged", {"frontier-aug26.onnx"}, {"frontier-aug26.onnx"}, 0},
    };
    const imaging::Image image = imaging::Image::solid(384, 384, GREY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        for (const char* from : c.veridane_from)
            fs::copy_file(BUNDLED_MODELS / from, folder.path() / "veridane-v3.onnx");
        for (const char* from : c.frontier_from)
            fs::copy_file(BUNDLED_MODELS / from, folder.path() / "frontier-aug26.onnx");

        // Turns a failure into a last text and a score of -1, which no sigmoid can return. Runs
        // that fail can then be compared with the same equality checks as runs that succeed.
        auto run = [&](Sessions* ahead, Sessions& sessions, Recorder& recorder) {
            try {
                return evaluate(image, recorder.callback(), sessions, folder.path(), ahead)
                    .scores[0];
            } catch (const host::RuntimeError& error) {
                recorder.texts.push_back(std::string("failed: ") + error.what());
                return -1.0;
            }
        };
        Sessions plain_sessions, ahead_sessions;
        Recorder plain, with_ahead;
        const double plain_score = run(nullptr, plain_sessions, plain);

        Sessions ahead = open_sessions_ahead(folder.path());
        EXPECT_EQ(ahead.size(), c.opened_ahead);
        // Holding the pointers keeps the sessions alive after the ahead map gives them up, so no
        // newly opened session can turn up at the same address and pass for one of them.
        std::vector<std::shared_ptr<ModelSession>> opened;
        for (const auto& [name, session] : ahead) opened.push_back(session);
        EXPECT_EQ(run(&ahead, ahead_sessions, with_ahead), plain_score);
        EXPECT_EQ(with_ahead.texts, plain.texts);
        // Holds for failed scans as well: with the second model missing, both caches end with the
        // first session alone.
        EXPECT_EQ(ahead_sessions.size(), plain_sessions.size());
        // Taken in, not opened again, and no longer the ahead map's.
        EXPECT_TRUE(ahead.empty());
        // Looks for each session by identity, because an equal count could also come from opening
        // the models again.
        for (const auto& session : opened) {
            bool taken = false;
            for (const auto& [name, held] : ahead_sessions) taken = taken || held == session;
            EXPECT_TRUE(taken);
        }
    }
}

TEST(OpenSession, RuntimeFailuresKeepTheirOwnText) {
    TempDir folder;
    {
        // The file is closed at the end of this block, so its text is on disk before open_session
        // reads it.
        std::FILE* f = std::fopen((folder.path() / "not-a-model.onnx").string().c_str(), "wb");
        std::fputs("this is no model", f);
        std::fclose(f);
    }
    try {
        open_session(folder.path() / "not-a-model.onnx");
        ADD_FAILURE() << "opened";
    } catch (const host::RuntimeError& error) {
        EXPECT_NE(std::string(error.what()), "");
        // open_session makes no digest test, so the error is the runtime's and names the file,
        // unlike the fixed text about a missing or damaged model.
        EXPECT_NE(std::string(error.what()).find("not-a-model.onnx"), std::string::npos)
            << error.what();
    }
}

TEST(Evaluate, RefusesEmptyAndTooLargeImagesBeforeAnnouncingOrOpeningAnything) {
    struct Case {
        const char* name;
        imaging::Image image;
        bool sessions_open;  // both models already in the cache, or none
    };
    // 7001 × 5000 is 35005000 pixels, just above the limit of 35 million. The tall image has the
    // same area, so it is the product that counts and not one side.
    const imaging::Image empty, wide = imaging::Image::solid(7001, 5000, GREY),
                                tall = imaging::Image::solid(5000, 7001, GREY);
    const Case cases[] = {
        {"empty, new cache", empty, false},   {"empty, open cache", empty, true},
        {"too wide, new cache", wide, false}, {"too wide, open cache", wide, true},
        {"too tall, new cache", tall, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The open cache shows that the size is checked even when there is nothing left to load;
        // the new cache shows that the check comes before any loading.
        Sessions sessions = c.sessions_open ? fixture_sessions("veridane_at_threshold.onnx",
                                                               "frontier_at_threshold.onnx")
                                            : Sessions{};
        // Copies the map with its shared pointers, so the comparison at the end would also notice
        // a session replaced under the same name.
        const Sessions before = sessions;
        Recorder recorder;
        try {
            evaluate(c.image, recorder.callback(), sessions);
            ADD_FAILURE() << "accepted";
        } catch (const host::ValueError& error) {
            EXPECT_STREQ(error.what(), "Empty image or above 35 megapixels");
        }
        // No text at all, neither for loading nor for the analysis, since the image is refused
        // first.
        EXPECT_EQ(recorder.texts, std::vector<std::string>{});
        EXPECT_EQ(sessions, before);
    }
}

}  // namespace
