// Opening image files: every kind of file ends in a scan, the error box or the card, and the
// application stays usable.
#include <fstream>
#include <vips/vips8>

#include "app/app_fixture.h"
#include "norvane_app/app/head_start.h"
#include "paperwit/paperwit.h"

namespace app_test {
namespace {

const fs::path DATA = fs::path(NORVANE_TEST_DATA) / "app";
const fs::path SAMPLE = fs::path(NORVANE_SOURCE_DIR) / "assets" / "earthrise.jpg";

struct Readable {
    const char* name;
    std::function<fs::path(const fs::path& scratch)> make;
    int width, height;  // upright, as scanned
};

TEST_F(AppTest, ImageFilesOfEveryModeAreScannedUprightAsRgb) {
    const Readable cases[] = {
        {"palette", [](const fs::path&) { return DATA / "palette_stripes.png"; }, 96, 64},
        {"grey", [](const fs::path&) { return DATA / "grey_gradient.png"; }, 96, 64},
        {"transparency", [](const fs::path&) { return DATA / "transparent_corner.png"; }, 96, 64},
        {"exif turned",
         [](const fs::path& s) { return exif_rotated_copy(SAMPLE, s / "turned.jpg", 6); }, 720,
         1440},
        {"hostile name",
         [](const fs::path& s) {
             fs::path p = s / "a \"quoted\" [exit 3] $HOME {brace} ;puts x\\.png";
             fs::copy_file(DATA / "grey_gradient.png", p);
             return p;
         },
         96, 64},
        {"exactly 35 megapixels",
         [](const fs::path& s) {
             return write_png(s / "limit.png", imaging::Image::solid(7000, 5000, {90, 90, 90}));
         },
         7000, 5000},
    };
    make();
    for (const Readable& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = c.make(scratch);
        Dialog seen = with_dialog([&] { app->scan_file(path); });
        EXPECT_EQ(seen.title, "") << seen.message;
        ASSERT_TRUE(app->busy);
        EXPECT_EQ(app->caption_var->get(), "SELECTED IMAGE");
        ASSERT_TRUE(wait_scan_end());
        EXPECT_TRUE(app->status_var->get().starts_with("Scan complete.")) << app->status_var->get();
        EXPECT_EQ(app->preview_original->bands(), 3);
        EXPECT_EQ(app->preview_original->width(), c.width);
        EXPECT_EQ(app->preview_original->height(), c.height);
        EXPECT_EQ(app->full_frame->width(), c.width);
    }
}

struct Unreadable {
    const char* name;
    std::function<fs::path(const fs::path& scratch)> make;
    const char* message;  // nullptr: the image library's own text, not empty
};

const Unreadable UNREADABLE[] = {
    {"missing, hostile name", [](const fs::path& s) { return s / "gone [exit 1] $x \"q\".png"; },
     nullptr},
    {"text named .png",
     [](const fs::path& s) {
         std::ofstream(s / "notes.png") << "this is not an image\n";
         return s / "notes.png";
     },
     nullptr},
    {"truncated",
     [](const fs::path& s) {
         fs::path whole = write_png(s / "whole.png", saturated_noise_in_quadrant(300, 200));
         fs::resize_file(whole, fs::file_size(whole) / 2);
         return whole;
     },
     nullptr},
    {"one row over the limit",
     [](const fs::path& s) {
         return write_png(s / "over.png", imaging::Image::solid(7000, 5001, {9, 9, 9}));
     },
     "Choose an image under 35 megapixels."},
};

// What a run for one file starts ahead is what the scan would have made itself, handed over
// once; a file the scan refuses or cannot decode is left to the scan, which shows its error.
TEST_F(AppTest, AHeadStartDecodesOnlyWhatTheScanWouldDecodeAndHandsItOverOnce) {
    const fs::path turned = exif_rotated_copy(SAMPLE, scratch / "turned.jpg", 6);
    {
        app::ScanHeadStart ahead(true, turned);
        EXPECT_FALSE(ahead.take_decoded(scratch / "other.jpg"));
        std::optional<imaging::Image> decoded = ahead.take_decoded(turned);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(imaging::pixels(*decoded),
                  imaging::pixels(imaging::upright_rgb(imaging::Image::open(turned))));
        EXPECT_EQ(decoded->width(), 720);
        EXPECT_FALSE(ahead.take_decoded(turned));  // once
        // The photo's reading, done ahead, took the engine started for it.
        ASSERT_TRUE(ahead.claim_reading(*decoded));
        ahead.take_reading();
        EXPECT_FALSE(ahead.take_engine());
        engine::Sessions sessions = ahead.take_sessions();
        EXPECT_EQ(sessions.size(), engine::MODEL_COUNT);
    }
    for (const Unreadable& c : UNREADABLE) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.make(scratch);
        app::ScanHeadStart ahead(false, path);
        EXPECT_FALSE(ahead.take_decoded(path));
        EXPECT_TRUE(ahead.take_sessions().empty());  // none asked for
    }
}

// The document a run for one file reads ahead is the one the scan would read in the copy it was
// handed, given once and only for that copy: another image, even of the same pixels, is read
// by its own scan.
TEST_F(AppTest, AHeadStartReadsOnlyTheCopyItHandedOverAsTheScanWouldReadIt) {
    struct Case {
        const char* name;
        imaging::Image image;
        bool document;  // the reader finds one
    };
    const Case cases[] = {
        {"sample document", paperwit::sample_document(), true},
        {"blank page", imaging::Image::solid(900, 600, {250, 250, 250}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write_png(scratch / "page.png", c.image);
        app::ScanHeadStart ahead(false, path);
        std::optional<imaging::Image> decoded = ahead.take_decoded(path);
        ASSERT_TRUE(decoded);
        EXPECT_FALSE(ahead.claim_reading(imaging::upright_rgb(imaging::Image::open(path))));
        ASSERT_TRUE(ahead.claim_reading(*decoded));
        EXPECT_FALSE(ahead.claim_reading(*decoded));  // once
        paperwit::DocumentResult read = ahead.take_reading();
        EXPECT_EQ(read.has_value(), c.document);
        EXPECT_EQ(read, paperwit::read_document(*decoded));
        // The engine started ahead went to that reading when it recognised text, and is
        // handed out once either way.
        EXPECT_EQ(bool(ahead.take_engine()), !c.document);
        EXPECT_FALSE(ahead.take_engine());
    }
}

// A large file is read before the inference sessions are opened, as its scan reads before it
// scores; the sessions open all the same, after its reading or when it cannot be decoded.
TEST_F(AppTest, AHeadStartForALargeFileReadsItAndStillOpensTheSessions) {
    const imaging::Image sample = paperwit::sample_document();
    // About 18 megapixels, and 20 megapixels that cannot be decoded.
    const fs::path large = write_png(
        scratch / "large.png", imaging::resize(sample, sample.width() * 15 / 2,
                                               sample.height() * 15 / 2, imaging::Filter::Bicubic));
    const fs::path truncated =
        write_png(scratch / "truncated.png", saturated_noise_in_quadrant(5000, 4000));
    fs::resize_file(truncated, fs::file_size(truncated) / 2);
    {
        app::ScanHeadStart ahead(true, large);
        std::optional<imaging::Image> decoded = ahead.take_decoded(large);
        ASSERT_TRUE(decoded);
        ASSERT_TRUE(ahead.claim_reading(*decoded));
        const paperwit::DocumentResult read = ahead.take_reading();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->field("Policy number"), "•••• 1234");
        EXPECT_EQ(ahead.take_sessions().size(), engine::MODEL_COUNT);
    }
    {
        app::ScanHeadStart ahead(true, truncated);
        EXPECT_FALSE(ahead.take_decoded(truncated));
        EXPECT_EQ(ahead.take_sessions().size(), engine::MODEL_COUNT);
    }
}

TEST_F(AppTest, FilesThatCannotBeOpenedShowTheErrorBoxAndLeaveTheWindowUsable) {
    make();
    for (const Unreadable& c : UNREADABLE) {
        SCOPED_TRACE(c.name);
        fs::path path = c.make(scratch);
        Dialog seen = with_dialog([&] { app->scan_file(path); });
        EXPECT_EQ(seen.title, "Cannot open image");
        if (c.message)
            EXPECT_EQ(seen.message, c.message);
        else
            EXPECT_FALSE(seen.message.empty());
        RecordProperty(c.name, seen.message);
        EXPECT_FALSE(app->busy);
        EXPECT_EQ(app->score_var->get(), "Awaiting an image");
    }
    // Still usable: the next good file scans.
    app->scan_file(DATA / "grey_gradient.png");
    ASSERT_TRUE(app->busy);
    ASSERT_TRUE(wait_scan_end());
    EXPECT_TRUE(app->status_var->get().starts_with("Scan complete."));
}

TEST_F(AppTest, ExternalFileThatCannotBeOpenedEndsOnACardWithoutDetails) {
    make({.quick_launch = true, .external_file = true});
    EXPECT_EQ(tk().wm_state("."), "withdrawn");
    for (const Unreadable& c : UNREADABLE) {
        SCOPED_TRACE(c.name);
        app->scan_file(c.make(scratch));
        ASSERT_TRUE(app->card);
        EXPECT_EQ(cget(app->card->title, "-text"), "Cannot open this image");
        const std::string message = cget(app->card->message, "-text");
        if (c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_FALSE(message.empty());
        EXPECT_EQ(cget(app->card->details, "-state"), "disabled");
        EXPECT_EQ(tk().wm_state("."), "withdrawn");
    }
    // Closing that card ends the run.
    tk().call({app->card->window + ".content.header.close", "invoke"});
    EXPECT_FALSE(tk().root_alive());
}

TEST_F(AppTest, ExternalFileScanEndsOnTheCardAndDetailsOpensTheWindow) {
    // As the command line starts it: the file is decoded while the window is built.
    make({.quick_launch = true, .external_file = true, .external_path = SAMPLE});
    app->scan_file(SAMPLE);
    ASSERT_TRUE(app->card);
    EXPECT_EQ(cget(app->card->title, "-text"), "Scanning on this computer…");
    ASSERT_TRUE(wait_scan_end());
    ASSERT_TRUE(app->card);
    EXPECT_EQ(cget(app->card->details, "-state"), "normal");
    EXPECT_EQ(cget(app->card->title, "-text"), app->score_var->get());
    EXPECT_EQ(tk().wm_state("."), "withdrawn");
    screenshot("result_card_of_external_file.png", app->card->window);

    tk().call({app->card->details, "invoke"});
    EXPECT_FALSE(app->external_file);
    EXPECT_FALSE(app->card);
    EXPECT_EQ(tk().wm_state("."), "normal");
    EXPECT_TRUE(app->status_var->get().starts_with("Scan complete."));
    // A windowed run now: the close box ends it (there is no tray).
    tk().call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
    app->dismiss();
    EXPECT_FALSE(tk().root_alive());
}

TEST_F(AppTest, ExternalRunWhoseCardWasDismissedEndsWhenTheScanEnds) {
    make({.quick_launch = true, .external_file = true});
    app->scan_file(SAMPLE);
    ASSERT_TRUE(app->card);
    app->dismiss_card();  // while the scan runs: only the card goes
    EXPECT_TRUE(tk().root_alive());
    EXPECT_TRUE(pump_until([&] { return !tk().root_alive(); }));
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST_F(AppTest, OpenImageDialogScansTheChosenFileAndCancelStartsNothing) {
    make();
    bool seen = false;
    std::string title;
    std::function<void()> look;
    auto run_dialog = [&](const std::string& path) {
        seen = false;
        look = [&, path] {
            if (!tk().exists(".__tk_filedialog.contents.f2.ent") ||
                tk().call({"winfo", "ismapped", ".__tk_filedialog"}) != "1") {
                tk().after(30, look);
                return;
            }
            seen = true;
            title = tk().call({"wm", "title", ".__tk_filedialog"});
            if (path.empty()) {
                tk().call({".__tk_filedialog.contents.f2.cancel", "invoke"});
                return;
            }
            tk().call({".__tk_filedialog.contents.f2.ent", "delete", 0, "end"});
            tk().call({".__tk_filedialog.contents.f2.ent", "insert", 0, path});
            tk().call({".__tk_filedialog.contents.f2.ok", "invoke"});
        };
        tk().after(30, look);
        app->open_file();
    };

    run_dialog("");
    EXPECT_TRUE(seen);
    EXPECT_EQ(title, "Choose an image for local analysis");
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->score_var->get(), "Awaiting an image");

    run_dialog((DATA / "palette_stripes.png").string());
    EXPECT_TRUE(seen);
    ASSERT_TRUE(app->busy);
    // While the scan runs the button opens no dialog (it would block this call).
    app->open_file();
    EXPECT_FALSE(tk().exists(".__tk_filedialog") &&
                 tk().call({"winfo", "ismapped", ".__tk_filedialog"}) == "1");
    ASSERT_TRUE(wait_scan_end());
    EXPECT_EQ(app->preview_original->width(), 96);
    EXPECT_TRUE(app->status_var->get().starts_with("Scan complete."));
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST_F(AppTest, DeepAndManySampleFilesAreScannedAsTheRgbOfTheirColourBands) {
    vips::VImage x = vips::VImage::xyz(120, 80)[0], y = vips::VImage::xyz(120, 80)[1];
    vips::VImage ramp = (x * 500 + y * 80).cast(VIPS_FORMAT_USHORT);
    vips::VImage rgba16 =
        ramp.bandjoin({ramp / 3, 65535 - ramp, ramp / 2})
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    vips::VImage bytes = (x * 3 + y * 7).cast(VIPS_FORMAT_UCHAR);
    std::vector<vips::VImage> planes;
    for (int band = 0; band < 40; ++band) planes.push_back(bytes + band * 5);
    vips::VImage many = vips::VImage::bandjoin(planes).cast(VIPS_FORMAT_UCHAR).copy();
    many.set(VIPS_META_ORIENTATION, 6);
    rgba16.write_to_file((scratch / "deep.png").c_str());
    many.write_to_file((scratch / "many_samples_turned.tif").c_str());
    make();
    for (const char* name : {"deep.png", "many_samples_turned.tif"}) {
        SCOPED_TRACE(name);
        const fs::path path = scratch / name;
        Dialog seen = with_dialog([&] { app->scan_file(path); });
        EXPECT_EQ(seen.title, "") << seen.message;
        ASSERT_TRUE(wait_scan_end());
        const imaging::Image stored = imaging::Image::open(path);
        const imaging::Image expected =
            imaging::in_memory(imaging::to_rgb(imaging::exif_transpose(stored)));
        ASSERT_EQ(app->preview_original->width(), expected.width());
        EXPECT_EQ(imaging::pixels(*app->preview_original), imaging::pixels(expected));
    }
}

TEST_F(AppTest, ScanFileDrawsWhatWaitsBeforeDecodingAndLeavesInputQueued) {
    make();
    const fs::path path = write_png(scratch / "photo.png", saturated_noise_in_quadrant(300, 200));
    bool opening = false, idle_work_before_scan = false;
    int probes = 0;
    tk().bind(".", "<<DecodeProbe>>", [&](const tk::Event&) { ++probes; });
    // Tk redraws a window from an idle handler: one queued now must run inside scan_file,
    // before the scan starts.
    tk().after_idle([&] { idle_work_before_scan = opening && !app->busy; });
    tk().call({"event", "generate", ".", "<<DecodeProbe>>", "-when", "tail"});
    opening = true;
    app->scan_file(path);
    opening = false;
    EXPECT_TRUE(idle_work_before_scan);
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(probes, 0) << "an input event was handled in the middle of opening the file";
    ASSERT_TRUE(wait_scan_end());
    EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace app_test
