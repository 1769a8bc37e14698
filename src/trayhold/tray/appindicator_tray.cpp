#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "trayhold/tray/tray_plugin.h"

// The tray icon over Ayatana AppIndicator (a StatusNotifier item, or an XEmbed status icon
// where no StatusNotifier host runs) with libnotify for notifications. Every GTK call runs on
// the icon's own thread; other threads hand work over with g_idle_add.

// An indicator that keeps hold of its XEmbed fallback icon, so the title reaches that icon's
// tooltip too (the fallback shows no title of its own).
struct NorvaneIndicator {
    AppIndicator parent;
    GtkStatusIcon* status_icon;
    TrayholdTrayIcon* owner;
};

struct NorvaneIndicatorClass {
    AppIndicatorClass parent_class;
};

static void check_visible(TrayholdTrayIcon* icon);

// The icon whose indicator is being constructed on this thread: the fallback may be made
// while the object is still being built, and must already know its owner.
static thread_local TrayholdTrayIcon* constructing = nullptr;

G_DEFINE_TYPE(NorvaneIndicator, norvane_indicator, APP_INDICATOR_TYPE)

static GtkStatusIcon* norvane_indicator_fallback(AppIndicator* indicator) {
    GtkStatusIcon* icon = APP_INDICATOR_CLASS(norvane_indicator_parent_class)->fallback(indicator);
    auto* self = reinterpret_cast<NorvaneIndicator*>(indicator);
    self->status_icon = icon;
    if (icon) {
        // GtkStatusIcon is deprecated, yet it is the XEmbed icon the indicator falls back to.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_tooltip_text(icon, app_indicator_get_title(indicator));
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect_swapped(icon, "notify::embedded", G_CALLBACK(check_visible), self->owner);
    }
    return icon;
}

static void norvane_indicator_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    reinterpret_cast<NorvaneIndicator*>(indicator)->status_icon = nullptr;
    g_signal_handlers_disconnect_by_func(icon, reinterpret_cast<gpointer>(check_visible),
                                         reinterpret_cast<NorvaneIndicator*>(indicator)->owner);
    APP_INDICATOR_CLASS(norvane_indicator_parent_class)->unfallback(indicator, icon);
}

static void norvane_indicator_class_init(NorvaneIndicatorClass* klass) {
    AppIndicatorClass* indicator = APP_INDICATOR_CLASS(klass);
    indicator->fallback = norvane_indicator_fallback;
    indicator->unfallback = norvane_indicator_unfallback;
}

static void norvane_indicator_init(NorvaneIndicator* self) {
    self->status_icon = nullptr;
    self->owner = constructing;
}

// The indicator's XEmbed fallback adds its icon folder to the default icon theme's search
// path unless the folder is listed there already, and its search of the list reads on past the
// list's end when the folder is missing: into whatever memory follows, and into unmapped memory
// when that happens to hold zeros. Listed while the indicator lives, the folder is always found
// within the list; taken off when the indicator goes, the path keeps no folder of an icon that
// is no more.
static void unlist_icon_folder(gpointer data, GObject*) {
    auto* folder = static_cast<std::string*>(data);
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    std::vector<const gchar*> kept;
    for (gint i = 0; i < count; ++i)
        if (*folder != path[i]) kept.push_back(path[i]);
    if (static_cast<gint>(kept.size()) != count)
        gtk_icon_theme_set_search_path(theme, kept.data(), static_cast<gint>(kept.size()));
    g_strfreev(path);
    delete folder;
}

static void apply_title(AppIndicator* indicator, const char* title) {
    app_indicator_set_title(indicator, title);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GtkStatusIcon* icon = reinterpret_cast<NorvaneIndicator*>(indicator)->status_icon)
        gtk_status_icon_set_tooltip_text(icon, title);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

struct TrayholdTrayIcon {
    std::thread thread;
    TrayholdTrayCallbacks callbacks{};
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::vector<GtkWidget*> check_items;
    std::filesystem::path icon_folder;  // private folder holding the icon's PNG
    std::string icon_file;
    bool notifications = false;
    bool syncing = false;         // the marks are being set from the owner's state
    bool shown = false;           // show() was asked
    bool host_connected = false;  // a StatusNotifier host has the icon
    bool reported = false;        // `visible` was called
};

// Tells the owner once that the icon is on screen, whichever way the desktop shows it.
static void check_visible(TrayholdTrayIcon* icon) {
    if (!icon || icon->reported || !icon->shown || !icon->indicator) return;
    GtkStatusIcon* fallback = reinterpret_cast<NorvaneIndicator*>(icon->indicator)->status_icon;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    bool docked = fallback && gtk_status_icon_is_embedded(fallback);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!docked && !icon->host_connected) return;
    icon->reported = true;
    icon->callbacks.visible(icon->callbacks.context);
}

static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
    auto* icon = static_cast<TrayholdTrayIcon*>(data);
    icon->host_connected = connected;
    check_visible(icon);
}

namespace {

// Xlib's error handler is process-wide, and GDK replaces whatever the application (Tk)
// installed. Errors are routed back: GDK's connection to GDK's handler, every other
// connection to the handler that was there before.
XErrorHandler gdk_error_handler = nullptr;
XErrorHandler application_error_handler = nullptr;
std::atomic<Display*> gdk_connection{nullptr};

int route_x_error(Display* display, XErrorEvent* error) {
    XErrorHandler handler =
        display == gdk_connection.load() ? gdk_error_handler : application_error_handler;
    return handler ? handler(display, error) : 0;
}

// Starts GTK on this thread, once per process, leaving the application's locale and X error
// handling as they were.
bool start_gtk() {
    if (gdk_connection.load()) return true;
    // While the handlers are swapped, an error goes to no handler at all (it is ignored)
    // rather than to Xlib's default one, which would end the process.
    XErrorHandler before = XSetErrorHandler(route_x_error);
    if (before != route_x_error) application_error_handler = before;
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    // GDK's connection is known before its handler is swapped out, so none of its errors
    // can reach the application's handler.
    gdk_connection = GDK_DISPLAY_XDISPLAY(display);
    XErrorHandler installed = XSetErrorHandler(route_x_error);
    if (installed != route_x_error) gdk_error_handler = installed;
    return true;
}

void copy_error(char* error, std::size_t size, const std::string& text) {
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

struct EntryBinding {
    TrayholdTrayIcon* icon;
    int action;
};

void sync_checks(TrayholdTrayIcon* icon) {
    bool checked = icon->callbacks.checked(icon->callbacks.context) != 0;
    // Setting a mark activates the entry in GTK; that is no choice of the user's.
    icon->syncing = true;
    for (GtkWidget* item : icon->check_items)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    icon->syncing = false;
}

void on_activate(GtkMenuItem*, gpointer data) {
    auto* binding = static_cast<EntryBinding*>(data);
    if (binding->icon->syncing) return;
    binding->icon->callbacks.chosen(binding->icon->callbacks.context, binding->action);
    // Choosing the check entry changes nothing by itself; its mark shows the owner's state.
    sync_checks(binding->icon);
}

void on_menu_show(GtkWidget*, gpointer data) {
    sync_checks(static_cast<TrayholdTrayIcon*>(data));
}

void free_binding(gpointer data, GClosure*) {
    delete static_cast<EntryBinding*>(data);
}

// Writes the pixels as a PNG into a new owner-only folder; the indicator takes icons by name.
std::string write_icon(TrayholdTrayIcon* icon, const std::uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) throw std::runtime_error("The tray image is empty.");
    const char* runtime = g_get_user_runtime_dir();
    std::string pattern =
        std::string(runtime && *runtime ? runtime : g_get_tmp_dir()) + "/norvane-tray-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!g_mkdtemp_full(folder.data(), 0700)) throw std::runtime_error(std::strerror(errno));
    icon->icon_folder = folder.data();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, width, height,
                                                 width * 4, nullptr, nullptr);
    std::string file = (icon->icon_folder / "norvane-tray.png").string();
    GError* failure = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &failure, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string why = failure ? failure->message : "The tray image cannot be written.";
        g_clear_error(&failure);
        throw std::runtime_error(why);
    }
    return file;
}

void build(TrayholdTrayIcon* icon, const char* name, const std::uint8_t* rgba, int width,
           int height, const char* title, const TrayholdTrayEntry* entries, int entry_count) {
    if (!start_gtk()) throw std::runtime_error("GTK cannot open the display.");
    icon->icon_file = write_icon(icon, rgba, width, height);
    icon->notifications = notify_is_initted() || notify_init("Norvane");

    icon->menu = gtk_menu_new();
    g_object_ref_sink(icon->menu);
    GtkWidget* default_item = nullptr;
    for (int i = 0; i < entry_count; ++i) {
        const TrayholdTrayEntry& entry = entries[i];
        GtkWidget* item;
        if (entry.kind == TRAYHOLD_ENTRY_SEPARATOR) {
            item = gtk_separator_menu_item_new();
        } else {
            item = entry.kind == TRAYHOLD_ENTRY_CHECK
                       ? gtk_check_menu_item_new_with_label(entry.label)
                       : gtk_menu_item_new_with_label(entry.label);
            if (entry.kind == TRAYHOLD_ENTRY_CHECK) icon->check_items.push_back(item);
            g_signal_connect_data(item, "activate", G_CALLBACK(on_activate),
                                  new EntryBinding{icon, entry.action}, free_binding,
                                  static_cast<GConnectFlags>(0));
            if (entry.is_default && !default_item) default_item = item;
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), item);
        gtk_widget_show(item);
    }
    g_signal_connect(icon->menu, "show", G_CALLBACK(on_menu_show), icon);
    sync_checks(icon);

    std::string folder = icon->icon_folder.string();
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder.c_str());
    constructing = icon;
    icon->indicator = APP_INDICATOR(
        g_object_new(norvane_indicator_get_type(), "id", name, "category", "ApplicationStatus",
                     "icon-name", "norvane-tray", "icon-theme-path", folder.c_str(), nullptr));
    constructing = nullptr;
    g_object_weak_ref(G_OBJECT(icon->indicator), unlist_icon_folder, new std::string(folder));
    g_signal_connect(icon->indicator, "connection-changed", G_CALLBACK(on_connection_changed),
                     icon);
    apply_title(icon->indicator, title);
    app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
    if (default_item) app_indicator_set_secondary_activate_target(icon->indicator, default_item);
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_PASSIVE);
}

void tear_down(TrayholdTrayIcon* icon) {
    if (icon->indicator) {
        app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_PASSIVE);
        // The indicator can outlive this reference (its own look-up of the session bus holds
        // one until the bus answers), and this icon is freed after the loop: none of the
        // indicator's signals may reach it then.
        auto* own = reinterpret_cast<NorvaneIndicator*>(icon->indicator);
        g_signal_handlers_disconnect_by_data(icon->indicator, icon);
        if (own->status_icon)
            g_signal_handlers_disconnect_by_func(own->status_icon,
                                                 reinterpret_cast<gpointer>(check_visible), icon);
        own->owner = nullptr;
        g_object_unref(icon->indicator);
        icon->indicator = nullptr;
    }
    if (icon->menu) {
        gtk_widget_destroy(icon->menu);
        g_object_unref(icon->menu);
        icon->menu = nullptr;
    }
    icon->check_items.clear();
    if (!icon->icon_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(icon->icon_folder, ignored);
    }
}

gboolean run_setup(gpointer data) {
    auto* icon = static_cast<TrayholdTrayIcon*>(data);
    icon->callbacks.setup(icon->callbacks.context, icon);
    return G_SOURCE_REMOVE;
}

void loop(TrayholdTrayIcon* icon, std::promise<std::string> started, std::string name,
          std::vector<std::uint8_t> pixels, int width, int height, std::string title,
          std::vector<TrayholdTrayEntry> entries, std::vector<std::string> labels) {
    try {
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i].label = labels[i].c_str();
        build(icon, name.c_str(), pixels.data(), width, height, title.c_str(), entries.data(),
              static_cast<int>(entries.size()));
    } catch (const std::exception& e) {
        tear_down(icon);
        started.set_value(e.what());
        return;
    }
    started.set_value({});
    g_idle_add(run_setup, icon);
    gtk_main();
    tear_down(icon);
    // Let the removal reach the X server before the loop's thread ends.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    gdk_display_flush(gdk_display_get_default());
}

// Runs `work` on the tray's thread, later; `work` owns its arguments.
template <typename Work>
void on_tray_thread(Work work) {
    auto* job = new Work(std::move(work));
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Work*>(data);
            (*job)();
            delete job;
            return G_SOURCE_REMOVE;
        },
        job);
}

TrayholdTrayIcon* start(const char* name, const std::uint8_t* rgba, int width, int height,
                        const char* title, const TrayholdTrayEntry* entries, int entry_count,
                        TrayholdTrayCallbacks callbacks, char* error, std::size_t error_size) {
    try {
        auto* icon = new TrayholdTrayIcon();
        icon->callbacks = callbacks;
        std::vector<std::uint8_t> pixels;
        if (rgba && width > 0 && height > 0)
            pixels.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
        std::vector<TrayholdTrayEntry> copied(entries, entries + entry_count);
        std::vector<std::string> labels;
        for (const TrayholdTrayEntry& entry : copied)
            labels.emplace_back(entry.label ? entry.label : "");
        std::promise<std::string> started;
        std::future<std::string> outcome = started.get_future();
        icon->thread =
            std::thread(loop, icon, std::move(started), std::string(name), std::move(pixels), width,
                        height, std::string(title), std::move(copied), std::move(labels));
        std::string failure = outcome.get();
        if (!failure.empty()) {
            icon->thread.join();
            delete icon;
            copy_error(error, error_size, failure);
            return nullptr;
        }
        return icon;
    } catch (const std::exception& e) {
        copy_error(error, error_size, e.what());
        return nullptr;
    }
}

int show(TrayholdTrayIcon* icon, char* error, std::size_t error_size) {
    if (!icon->indicator) {
        copy_error(error, error_size, "The tray icon is gone.");
        return 0;
    }
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
    icon->shown = true;
    check_visible(icon);
    return 1;
}

void set_title(TrayholdTrayIcon* icon, const char* title) {
    on_tray_thread([icon, text = std::string(title)] {
        if (icon->indicator) apply_title(icon->indicator, text.c_str());
    });
}

int notify(TrayholdTrayIcon* icon, const char* message, const char* title) {
    if (!icon->notifications) return 0;
    on_tray_thread([icon, body = std::string(message), summary = std::string(title)] {
        NotifyNotification* note =
            notify_notification_new(summary.c_str(), body.c_str(), icon->icon_file.c_str());
        // Without a notification service the desktop shows nothing; that is no failure here.
        notify_notification_show(note, nullptr);
        g_object_unref(note);
    });
    return 1;
}

void update_menu(TrayholdTrayIcon* icon) {
    on_tray_thread([icon] {
        if (icon->menu) sync_checks(icon);
    });
}

void stop(TrayholdTrayIcon* icon) {
    on_tray_thread([] { gtk_main_quit(); });
    if (icon->thread.joinable()) icon->thread.join();
    delete icon;
}

const TrayholdTrayPlugin plugin{start, show, set_title, notify, update_menu, stop};

}  // namespace

extern "C" const TrayholdTrayPlugin* trayhold_tray_plugin() {
    return &plugin;
}
