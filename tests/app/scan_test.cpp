// The scan worker's failure paths and its refusals.
#include "app/app_fixture.h"

namespace app_test {
namespace {

// The engine refuses an empty image, so its scoring fails with the engine's own text.
std::string engine_text_for_empty_image() {
    engine::Sessions sessions;
    try {
        engine::evaluate(
            imaging::Image(), [](const std::string&) {}, sessions);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "evaluate accepted an empty image";
}
#define EMPTY_IMAGE_TEXT engine_text_for_empty_image()

TEST_F(AppTest, FailedScoringInTheWindowShowsTheScanIncompleteDialog) {
    make();
    Dialog seen = with_dialog([&] {
        app->begin_scan(imaging::Image());
        ASSERT_TRUE(app->busy);
        pump_until([&] { return !app->busy; });
    });
    EXPECT_EQ(seen.title, "Scan incomplete");
    EXPECT_EQ(seen.message, EMPTY_IMAGE_TEXT);
    EXPECT_EQ(app->score_var->get(), "Could not complete analysis");
    EXPECT_EQ(app->status_var->get(), EMPTY_IMAGE_TEXT);
    EXPECT_EQ(cget(app->open_button, "-state"), "normal");
}

TEST_F(AppTest, FailedScoringWithACardCompletesTheCard) {
    make({.quick_launch = true, .external_file = true});
    app->show_card({0, 0, 1920, 1080});
    Dialog seen = with_dialog([&] {
        app->begin_scan(imaging::Image());
        ASSERT_TRUE(wait_scan_end());
    });
    EXPECT_EQ(seen.title, "");
    ASSERT_TRUE(app->card);
    EXPECT_EQ(cget(app->card->title, "-text"), "Image detection incomplete");
    EXPECT_EQ(cget(app->card->message, "-text"), EMPTY_IMAGE_TEXT);
    // Details is offered exactly when the reader returned something (its error record counts).
    EXPECT_EQ(cget(app->card->details, "-state"), app->document ? "normal" : "disabled");
    EXPECT_TRUE(tk().root_alive());
}

TEST_F(AppTest, FailedScoringOfAnExternalRunWithoutCardEndsTheRun) {
    make({.quick_launch = true, .external_file = true});
    app->begin_scan(imaging::Image());
    EXPECT_TRUE(pump_until([&] { return !tk().root_alive(); }));
}

TEST_F(AppTest, AnImageOverTheLimitIsRefusedWithAWarningAndNoScan) {
    make();
    Dialog seen = with_dialog([&] {
        app->begin_scan(imaging::Image::solid(7000, 5001, {1, 1, 1}));
    });
    EXPECT_EQ(seen.title, "Image too large");
    EXPECT_EQ(seen.message, "Please select an area under 35 megapixels.");
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->score_var->get(), "Awaiting an image");
}

TEST_F(AppTest, DocumentPanelShowsTheSampleDocumentMasked) {
    make();
    app->begin_scan(imaging::in_memory(paperwit::sample_document()));
    ASSERT_EQ(packed(app->document_frame), "");  // emptied and hidden while scanning
    ASSERT_TRUE(wait_scan_end());
    ASSERT_TRUE(app->document);
    EXPECT_EQ(packed(app->document_frame), "pack");
    EXPECT_EQ(cget(app->document_header, "-text"),
              app->document->kind + "  ·  Read from this selection");
    const std::string body = tk().call({app->document_body, "get", "1.0", "end"});
    EXPECT_NE(body.find("$1,000"), std::string::npos) << body;
    EXPECT_EQ(body.find("33881234"), std::string::npos) << body;
    EXPECT_EQ(cget(app->document_body, "-state"), "disabled");
    EXPECT_EQ(app->document->field("Policy number"), "•••• 1234");
    settle(200);
    screenshot("main_window_with_document.png");
}

// Above the size at which the reading and the scoring run one after the other, both still
// happen, once each, and the window shows what each gave: the document and the scores.
TEST_F(AppTest, ALargeImageIsReadAndScoredInTurn) {
    make();
    const imaging::Image sample = paperwit::sample_document();
    // About 18 megapixels; the reader scales it back to its 3-megapixel cap.
    const imaging::Image large = imaging::in_memory(imaging::resize(
        sample, sample.width() * 15 / 2, sample.height() * 15 / 2, imaging::Filter::Bicubic));
    ASSERT_GT(std::int64_t(large.width()) * large.height(), 16'000'000);
    app->begin_scan(large);
    ASSERT_TRUE(wait_scan_end());
    ASSERT_TRUE(app->document);
    EXPECT_EQ(app->document->field("Policy number"), "•••• 1234");
    EXPECT_EQ(app->detail_var->get().rfind("Whole selection · ", 0), 0u) << app->detail_var->get();
    EXPECT_NE(app->score_var->get(), "Could not complete analysis");
}

TEST_F(AppTest, ClosingDuringAScanLeavesTheWorkerToEndQuietly) {
    ASSERT_TRUE(app::wait_for_scans(30)) << "an earlier test's worker";
    make();
    app->scan_file(fs::path(NORVANE_SOURCE_DIR) / "assets" / "earthrise.jpg");
    ASSERT_TRUE(app->busy);
    // Counted from the moment it begins, before its thread has run at all: the end of main
    // waits for it however soon the window closes.
    EXPECT_EQ(app::running_scans(), 1);
    std::weak_ptr<engine::Sessions> sessions = app->sessions;
    app->close();
    app.reset();  // the interpreter goes while the worker still runs
    EXPECT_FALSE(sessions.expired()) << "the worker holds the inference sessions";
    ASSERT_TRUE(app::wait_for_scans(30));
    // It counts as ended only once it holds nothing: the sessions, and the runtime's state
    // they own, went on the worker's thread before the end of main could go on.
    EXPECT_TRUE(sessions.expired());
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST_F(AppTest, AnnounceFromAnotherThreadReachesTheStatusLineInOrder) {
    make();
    std::thread([&] {
        for (int i = 0; i < 50; ++i) app->announce("step " + std::to_string(i));
    }).join();
    EXPECT_EQ(app->status_var->get(), "Ready to scan on this computer.");  // nothing yet
    std::vector<std::string> seen;
    app->status_var->on_write([&] { seen.push_back(app->status_var->get()); });
    ASSERT_TRUE(pump_until([&] { return seen.size() == 50; }, 10));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], "step " + std::to_string(i));
}

}  // namespace
}  // namespace app_test
