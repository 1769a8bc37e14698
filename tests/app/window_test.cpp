// The main window as built, a scan of the sample through it, and the presentation of results.
#include "app/app_fixture.h"

namespace app_test {
namespace {

TEST_F(AppTest, WindowShowsItsTitleTextsAndSampleBeforeAnyScan) {
    make();
    EXPECT_EQ(tk().call({"wm", "title", "."}), "Norvane  |  Image review");
    EXPECT_EQ(tk().wm_state("."), "normal");
    EXPECT_EQ(tk().call({"wm", "minsize", "."}), "535 510");
    EXPECT_EQ(tk().winfo_int("width", "."), 870);
    EXPECT_EQ(tk().winfo_int("height", "."), 690);
    EXPECT_EQ(cget(".header.platform", "-text"), "LINUX BETA");
    EXPECT_FALSE(tk().exists(".body.actions.shortcut"));  // never on Linux
    EXPECT_EQ(cget(".", "-menu"), ".menubar");  // the "Norvane" cascade of the desktop start-up
    EXPECT_EQ(app->status_var->get(), "Ready to scan on this computer.");
    EXPECT_EQ(app->score_var->get(), "Awaiting an image");
    EXPECT_EQ(app->detail_var->get(), "");
    EXPECT_EQ(app->caption_var->get(), app::SAMPLE_CREDIT);
    ASSERT_TRUE(app->sample_button);
    EXPECT_EQ(cget(*app->sample_button, "-text"), "Scan sample");
    EXPECT_EQ(packed(app->full_button), "");
    EXPECT_EQ(packed(app->document_frame), "");
    EXPECT_FALSE(app->tray);   // no tray host on this screen
    EXPECT_TRUE(app->hotkey);  // X11 shortcut outside quick-launch mode
    EXPECT_TRUE(app->updates);

    // The sample is drawn fitted and centred as soon as the canvas has its size.
    ASSERT_TRUE(pump_until([&] { return app->image_ref != nullptr; }, 10));
    ASSERT_TRUE(app->preview_bounds);
    const int cw = tk().winfo_int("width", app->preview),
              ch = tk().winfo_int("height", app->preview);
    const auto b = *app->preview_bounds;
    EXPECT_TRUE(b.width == cw || b.height == ch);
    EXPECT_EQ(b.left, (cw - b.width) / 2);
    EXPECT_EQ(b.top, (ch - b.height) / 2);
    EXPECT_EQ(cget(app->preview, "-cursor"), "crosshair");
    screenshot("main_window_before_scan.png");
}

TEST_F(AppTest, ScanningTheSampleShowsTheScanningStateThenTheVerdict) {
    make();
    ASSERT_TRUE(app->sample_button);
    click(*app->sample_button);
    ASSERT_TRUE(app->busy);
    // A second scan while one runs changes nothing. Asked before anything runs the event loop
    // again: the first scan's result, once handed back, would end it.
    app->begin_scan(imaging::Image::solid(50, 50, {1, 2, 3}));
    EXPECT_EQ(app->preview_original->width(), 1440);
    ASSERT_TRUE(app->busy);
    EXPECT_EQ(app->score_var->get(), "Scanning on this computer…");
    EXPECT_EQ(app->detail_var->get(), "");
    EXPECT_EQ(app->caption_var->get(), "SELECTED IMAGE");
    EXPECT_EQ(cget(app->open_button, "-state"), "disabled");
    EXPECT_EQ(cget(app->screen_button, "-state"), "disabled");
    screenshot("main_window_during_scan.png");

    ASSERT_TRUE(wait_scan_end());
    EXPECT_EQ(cget(app->open_button, "-state"), "normal");
    EXPECT_EQ(cget(app->screen_button, "-state"), "normal");
    bool known = false;
    for (const auto& [key, copy] : app::RESULT_COPY) known |= app->score_var->get() == copy.title;
    EXPECT_TRUE(known) << app->score_var->get();
    const std::string scores = app->detail_var->get();
    EXPECT_TRUE(scores.starts_with("Whole selection · Veridane v3  ")) << scores;
    EXPECT_NE(scores.find("%    Frontier Aug '26  "), std::string::npos) << scores;
    const std::string status = app->status_var->get();
    EXPECT_TRUE(status.starts_with("Scan complete. ")) << status;
    EXPECT_NE(status.find(" Flagged regions: "), std::string::npos);
    EXPECT_TRUE(status.ends_with(".")) << status;
}

TEST_F(AppTest, QuadrantFlaggedByBothModelsIsOutlinedOnThePreview) {
    make();
    imaging::Image image = imaging::in_memory(saturated_noise_in_quadrant(960, 720));
    app->begin_scan(image);
    ASSERT_TRUE(wait_scan_end());
    const std::string status = app->status_var->get();
    ASSERT_TRUE(status.ends_with("Flagged regions: 1.")) << status;
    EXPECT_EQ(app->score_var->get(), "AI signals in part of the image");
    // The outline is on the preview's copy only; the scanned pixels stay unmarked.
    std::vector<std::uint8_t> shown = imaging::pixels(*app->preview_source);
    std::vector<std::uint8_t> kept = imaging::pixels(*app->preview_original);
    EXPECT_NE(shown, kept);
    EXPECT_EQ(kept, imaging::pixels(image));
    // Line width max(3, 960 // 200) = 4, in the accent colour, at the quadrant's corner.
    const std::size_t at = (std::size_t(360 - 1) * 960 + 480 + 3) * 3;  // bottom edge, inner row
    EXPECT_EQ(shown[at], 0xf2);
    EXPECT_EQ(shown[at + 1], 0xba);
    EXPECT_EQ(shown[at + 2], 0x76);
    settle(300);
    screenshot("main_window_with_outlined_region.png");
}

// The verdict shown is the assessment of the scan's own scores, regions and image, wherever it
// was made.
TEST_F(AppTest, TheShownVerdictIsTheAssessmentOfTheScannedImage) {
    make();
    const std::pair<const char*, imaging::Image> cases[] = {
        {"too small to judge", imaging::Image::solid(150, 300, {90, 120, 150})},
        {"one quadrant flagged", imaging::in_memory(saturated_noise_in_quadrant(960, 720))},
        {"plain and large enough", imaging::Image::solid(640, 480, {90, 120, 150})},
    };
    engine::Sessions sessions;
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const engine::Evaluation expected = engine::evaluate(image, nullptr, sessions);
        app->begin_scan(image);
        ASSERT_TRUE(wait_scan_end());
        EXPECT_EQ(
            app->score_var->get(),
            app::result_copy(engine::assessment(expected.scores, expected.regions, image)).title);
    }
}

TEST(FormatScore, EdgesAndHalvesToEven) {
    const std::pair<double, const char*> cases[] = {{0.004, "<1%"}, {0.996, ">99%"}, {0.01, "1%"},
                                                    {0.99, "99%"},  {0.125, "12%"},  {0.875, "88%"},
                                                    {0.5, "50%"},   {0.0, "<1%"},    {1.0, ">99%"}};
    for (auto [value, shown] : cases) EXPECT_EQ(app::format_score(value), shown) << value;
}

TEST(ResultCopy, FiveVerdictsInOrderAndNoOther) {
    const char* keys[] = {"elevated", "regional", "mixed", "limited", "low"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(app::RESULT_COPY[i].first, keys[i]);
    EXPECT_EQ(app::result_copy("low").title, "No strong AI signal found");
    EXPECT_THROW(app::result_copy("high"), host::KeyError);
}

}  // namespace
}  // namespace app_test
