#include <atomic>
#include <chrono>
#include <thread>

#include "trayhold/internal.h"
#include "trayhold/preference_file.h"
#include "trayhold/preferences.h"

namespace trayhold {
namespace {

constexpr double CHECK_INTERVAL_SECONDS = 86400;
const char* const SAVE_FAILED = "Your update preference could not be saved.";

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

class UpdateChecker final : public Updates {
  public:
    explicit UpdateChecker(std::shared_ptr<DesktopEvents> events)
        : events_(std::move(events)), path_(config_dir() / "preferences.json") {
        std::optional<std::string> bytes = read_preference_file(path_);
        if (!bytes) return;
        Preferences loaded = parse_preferences(*bytes);
        enabled_ = loaded.enabled;
        last_ = loaded.last;
    }

    bool enabled() const override { return enabled_.load(); }
    double last() const override { return last_.seconds; }
    bool running() const override { return running_; }
    const std::filesystem::path& path() const override { return path_; }

    void save() override {
        write_preference_file(path_, preference_text({enabled_.load(), last_}));
    }

    void toggle() override {
        enabled_ = !enabled_;
        try {
            save();
        } catch (const host::OSError&) {
            enabled_ = !enabled_;
            events_->put({"message", std::string(SAVE_FAILED)});
        }
    }

    void finished() override {
        running_ = false;
        last_ = {now_seconds(), true};
        if (!enabled_) return;
        try {
            save();
        } catch (const host::OSError&) {
            // The new time stays in memory; the next successful save stores it.
        }
    }

    void check(bool manual) override {
        if (running_) return;
        if (!manual && (!enabled_ || now_seconds() - last_.seconds < CHECK_INTERVAL_SECONDS))
            return;
        running_ = true;
        try {
            // The job shares only the queue, which it keeps alive; it never touches this object.
            std::thread(release_job, events_, manual).detach();
        } catch (const std::system_error&) {
            running_ = false;
            throw host::RuntimeError("can't start new thread");
        }
    }

  private:
    static void release_job(std::shared_ptr<DesktopEvents> events, bool manual) {
        std::optional<std::string> value;
        try {
            value = release_version();
        } catch (const host::OSError&) {
        } catch (const host::ProtocolError&) {
        } catch (const host::ValueError&) {
        } catch (const host::TypeError&) {
        } catch (const host::KeyError&) {
        } catch (const host::ImportError&) {
            // The HTTPS client is opened by the first request: a system without it gets a
            // failed check, not a module that cannot load.
        } catch (...) {
            // The thread's last line: whatever failed, the application still gets the one
            // "release" answer it waits for before another check can start.
        }
        events->put({"release", Release{value, manual}});
    }

    std::shared_ptr<DesktopEvents> events_;
    std::filesystem::path path_;
    std::atomic<bool> enabled_{false};  // also read by the tray's thread
    LastCheck last_;
    bool running_ = false;
};

}  // namespace

std::shared_ptr<Updates> make_updates(std::shared_ptr<DesktopEvents> events) {
    if (!events) throw host::ValueError("Updates needs the application's event queue");
    return std::make_shared<UpdateChecker>(std::move(events));
}

}  // namespace trayhold
