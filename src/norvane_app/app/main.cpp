// The entry of every run: the command line, the one-shot actions, the resident session and the
// review window.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/errors.h"
#include "host/export.h"
#include "host/host_info.h"
#include "norvane_app/app/command_line.h"
#include "norvane_app/app/platform.h"
#include "norvane_app/app/self_test.h"
#include "norvane_app/app/tamsel_app.h"
#include "snapwell/snapwell.h"
#include "trayhold/trayhold.h"

namespace app {

namespace {

// How long the end of a run waits for a scan that is still running when the window closes;
// the worker ends soon after, since nothing can receive its result any more.
constexpr double SCAN_GRACE_SECONDS = 10.0;

// Closes the session however the run ends.
class SessionGuard {
  public:
    explicit SessionGuard(std::unique_ptr<trayhold::Session> session)
        : session_(std::move(session)) {}
    ~SessionGuard() {
        if (session_) session_->close();
    }
    trayhold::Session* get() const { return session_.get(); }

  private:
    std::unique_ptr<trayhold::Session> session_;
};

void run(const CommandLine& cli) {
    const host::HostInfo& info = host::host_info();
    snapwell::enable_dpi();

    if (cli.enable_explorer || cli.remove_explorer) {
        if (!explorer_supported(info)) throw host::SystemExit(2);
        set_explorer_entries(cli.enable_explorer, info.executable);
        return;
    }
    if (cli.self_test) {
        run_self_test();
        return;
    }

    const trayhold::Api& desktop = trayhold::load(reinterpret_cast<const void*>(&run));
    std::unique_ptr<trayhold::Session> opened;
    if (cli.image.empty())
        opened = desktop.make_session(cli.crop ? "crop" : cli.background ? "background" : "open");
    SessionGuard session(std::move(opened));
    if (session.get() && !session.get()->primary()) return;

    TamselApp application(AppOptions{.quick_launch = !cli.image.empty(),
                                     .background = cli.background,
                                     .session = session.get(),
                                     .external_file = !cli.image.empty(),
                                     .start_crop = cli.crop,
                                     .external_path = cli.image});
    if (!cli.image.empty()) {
        std::filesystem::path path = cli.image;
        application.tk->after(0, [&application, path] { application.scan_file(path); });
    } else if (cli.crop) {
        application.tk->after(0, [&application] { application.capture(); });
    }
    application.run();
}

}  // namespace

}  // namespace app

extern "C" NV_EXPORT void norvane_app_main() {
    app::CommandLine cli = app::parse_command_line(host::host_info().arguments);
    try {
        app::run(cli);
    } catch (...) {
        // The error goes on to the host's report; a scan still in flight ends first.
        app::wait_for_scans(app::SCAN_GRACE_SECONDS);
        throw;
    }
    std::fflush(stdout);
    if (!app::wait_for_scans(app::SCAN_GRACE_SECONDS)) {
        // A scan that will not end is abandoned as a daemon thread would be: the process ends
        // without unwinding the libraries the thread is still inside.
        std::fflush(stderr);
        std::_Exit(0);
    }
}
