// The self-test of an installed copy: no user, the real window, worker and result presentation.
#include "norvane_app/app/self_test.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "host/host_info.h"
#include "norvane_app/app/tamsel_app.h"

namespace app {

namespace {

constexpr int START_DELAY_MS = 80;
constexpr int POLL_MS = 50;
// Closing the window after this time ends the GUI loop, so a scan that hangs becomes a failed
// test.
constexpr int WATCHDOG_MS = 90000;

void check_crop_geometry() {
    using engine::PixelBox;
    // Dragged from lower right to upper left, so the corners must be put in order, then doubled
    // for the 200-pixel image: x 20 to 80 becomes 40 to 160, y 25 to 75 becomes 50 to 150.
    std::optional<PixelBox> drag = engine::crop_box({80, 75}, {20, 25}, {100, 100}, {200, 200});
    if (drag != PixelBox{40, 50, 160, 150}) throw host::AssertionError("");
    // A drag of 3 by 3 preview pixels covers just 6 by 6 of the image and must give no box.
    if (engine::crop_box({5, 5}, {8, 8}, {100, 100}, {200, 200})) throw host::AssertionError("");
}

// Shows that the models load and run: two finite scores are enough, whatever their values. The
// engine's own errors propagate.
void smoke_test() {
    engine::Sessions fresh;
    Image plain = Image::solid(384, 384, {48, 112, 152});
    engine::Evaluation evaluation = engine::evaluate(
        plain, [](const std::string&) {}, fresh);
    if (evaluation.scores.size() != 2) throw host::RuntimeError("Model smoke test failed.");
    for (double score : evaluation.scores)
        if (!std::isfinite(score)) throw host::RuntimeError("Model smoke test failed.");
}

bool document_check(TamselApp& app) {
    std::map<std::string, std::string> fields;
    // Without a document the map stays empty and the policy lookup below fails the check.
    if (app.document)
        for (const paperwit::Field& field : app.document->fields) fields[field.label] = field.value;
    std::string displayed = app.tk->call({app.document_body, "get", "1.0", "end"});
    // finish_scan starts the status this way, whereas fail_scan puts the error text there.
    if (!app.status_var->get().starts_with("Scan complete.")) return false;
    if (!app.image_ref) return false;
    auto policy = fields.find("Policy number");
    if (policy == fields.end() || policy->second != "•••• 1234") return false;
    if (displayed.find("$1,000") == std::string::npos) return false;
    // The unmasked number must not appear anywhere in the panel's text.
    return displayed.find("33881234") == std::string::npos;
}

}  // namespace

void run_self_test() {
    if (host::host_info().assertions) check_crop_geometry();
    smoke_test();

    TamselApp app(AppOptions{.quick_launch = true});
    std::vector<bool> completed;
    // Polls by re-arming itself until the scan ends. It captures locals by reference, which holds
    // because the timers fire inside app.run() below.
    std::function<void()> inspect_result = [&] {
        if (app.busy) {
            app.tk->after(POLL_MS, inspect_result);
            return;
        }
        completed.push_back(document_check(app));
        app.close();
    };
    app.tk->after(START_DELAY_MS, [&] {
        // begin_scan sets busy before it returns, so the first poll cannot mistake a scan just
        // started for a finished one.
        app.begin_scan(imaging::in_memory(paperwit::sample_document()));
        app.tk->after(POLL_MS, inspect_result);
    });
    app.tk->after(WATCHDOG_MS, [&] { app.close(); });
    app.run();

    // The list is empty when the watchdog closed the window before a result was inspected.
    if (completed.size() != 1 || !completed[0])
        throw host::RuntimeError(
            "The installed document scan did not return the expected masked policy and "
            "deductible.");
    if (host::host_info().has_stdout)
        std::printf("Bundled inference, document reading, masking and crop geometry passed.\n");
}

}  // namespace app
