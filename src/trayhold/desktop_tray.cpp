/*
 * Shows the application's tray icon through a plugin library that is loaded at run time and
 * reached through its function table. Menu choices travel inwards: the plugin calls back with a
 * number, which becomes a word in the shared event queue. Title, message and menu changes travel
 * outwards with the handle that the plugin's start returned. The callbacks share one
 * heap-allocated context with the tray object, so the plugin has to be stopped before that context
 * is freed.
 */
#include <array>

#include "host/module.h"
#include "host/paths.h"
#include "trayhold/internal.h"
#include "trayhold/tray/tray_plugin.h"

namespace trayhold {
namespace {

const char* const ICON_NAME = "Tessaridge.Norvane";
const char* const READY_TITLE = "Norvane \u00B7 Ready to crop";
// The index is the action number that the menu entries carry, so both must change together: "Check
// automatically" has 3, which is "toggle".
constexpr std::array<const char*, 5> ACTIONS = {"open", "crop", "check", "toggle", "quit"};

// The plugin stays loaded for the life of the process once opened.
const TrayholdTrayPlugin& tray_plugin() {
    auto folder = host::library_directory(reinterpret_cast<const void*>(&make_desktop_tray));
    host::Library library =
        host::Library::open((folder / host::module_file_name("trayhold_tray")).string());
    return *library.function<const TrayholdTrayPlugin*()>("trayhold_tray_plugin")();
}

// What the tray's thread may touch, until the plugin's stop has returned.
struct TrayContext {
    const TrayholdTrayPlugin* plugin;
    std::shared_ptr<DesktopEvents> events;
    std::shared_ptr<Updates> updates;
    host::EventFlag ready;
};

// Numbers outside ACTIONS are dropped, the separators' -1 included: 1 queues "crop", while -1 and
// 5 queue nothing.
void send(void* context, int action) {
    auto* tray = static_cast<TrayContext*>(context);
    if (action >= 0 && action < static_cast<int>(ACTIONS.size()))
        tray->events->put({ACTIONS[static_cast<std::size_t>(action)], std::monostate{}});
}

int checked(void* context) {
    return static_cast<TrayContext*>(context)->updates->enabled();
}

// Works on the icon passed in, as icon_ stays null until the plugin's start returns.
void setup(void* context, TrayholdTrayIcon* icon) {
    auto* tray = static_cast<TrayContext*>(context);
    char ignored[256];
    // A failure to show the icon is dropped unreported; `ready` then stays unset.
    tray->plugin->show(icon, ignored, sizeof ignored);
}

// `ready` means the user can see the icon, so it waits for the desktop to show it rather
// than for the request alone: a window started in the background then never stays hidden
// behind an icon that no tray took.
void visible(void* context) {
    static_cast<TrayContext*>(context)->ready.set();
}

// A non-null icon_ means a running tray; after stop() the title, message and menu calls do
// nothing.
class AppTray final : public DesktopTray {
  public:
    AppTray(std::shared_ptr<DesktopEvents> events, std::shared_ptr<Updates> updates,
            const RgbaImage& image)
        : context_(new TrayContext{&tray_plugin(), std::move(events), std::move(updates), {}}) {
        if (!context_->events || !context_->updates)
            throw host::ValueError("The tray needs the event queue and the update checker.");
        // The width is widened first, so the product is not computed in int: a 32 by 32 picture
        // needs 32 * 32 * 4 = 4096 bytes.
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
            throw host::ValueError("The tray image is not an RGBA picture.");
        const TrayholdTrayEntry entries[] = {
            {"Open Norvane", TRAYHOLD_ENTRY_ITEM, 1, 0},
            {"Crop screen", TRAYHOLD_ENTRY_ITEM, 0, 1},
            {nullptr, TRAYHOLD_ENTRY_SEPARATOR, 0, -1},
            {"Check for updates", TRAYHOLD_ENTRY_ITEM, 0, 2},
            {"Check automatically", TRAYHOLD_ENTRY_CHECK, 0, 3},
            {nullptr, TRAYHOLD_ENTRY_SEPARATOR, 0, -1},
            {"Quit Norvane", TRAYHOLD_ENTRY_ITEM, 0, 4},
        };
        TrayholdTrayCallbacks callbacks{context_.get(), send, checked, setup, visible};
        // Starts empty, so that a failed start which wrote no reason is reported with the general
        // text instead.
        char error[512] = "";
        icon_ = context_->plugin->start(ICON_NAME, image.pixels.data(), image.width, image.height,
                                        READY_TITLE, entries, static_cast<int>(std::size(entries)),
                                        callbacks, error, sizeof error);
        if (!icon_) throw host::RuntimeError(*error ? error : "The tray icon cannot be shown.");
    }

    // Runs before the members are destroyed, so the callbacks' context still exists while the
    // plugin stops.
    ~AppTray() override { stop(); }

    const host::EventFlag& ready() const override { return context_->ready; }

    void set_title(const std::string& title) override {
        if (icon_) context_->plugin->set_title(icon_, title.c_str());
    }

    void notify(const std::string& message, const std::string& title) override {
        if (icon_ && !context_->plugin->notify(icon_, message.c_str(), title.c_str()))
            throw host::NotImplementedError("Notifications are not supported on this desktop.");
    }

    void update_menu() override {
        if (icon_) context_->plugin->update_menu(icon_);
    }

    // Clearing the handle makes a second call harmless: an explicit stop followed by the
    // destructor stops the plugin once.
    void stop() override {
        if (!icon_) return;
        context_->plugin->stop(icon_);
        icon_ = nullptr;
    }

  private:
    std::unique_ptr<TrayContext> context_;
    TrayholdTrayIcon* icon_ = nullptr;
};

}  // namespace

std::unique_ptr<DesktopTray> make_desktop_tray(std::shared_ptr<DesktopEvents> events,
                                               std::shared_ptr<Updates> updates,
                                               const RgbaImage& image) {
    return std::make_unique<AppTray>(std::move(events), std::move(updates), image);
}

}  // namespace trayhold
