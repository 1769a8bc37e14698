// Windows: the window icon beside the module, the "Windows integration" menu of the installed
// build, the shortcut named in the window, and the Explorer entries of the installed build.
#include <system_error>

#include "host/paths.h"
#include "norvane_app/app/platform.h"
#include "tk/tk.h"

namespace app {

void set_window_icon(tk::Tk& tk) {
    std::filesystem::path icon =
        host::library_directory(reinterpret_cast<const void*>(&set_window_icon)) / "norvane.ico";
    std::error_code ec;
    if (std::filesystem::is_regular_file(icon, ec))
        tk.call({"wm", "iconbitmap", ".", icon.string()});
}

void add_platform_menus(tk::Tk& tk, const std::string& menubar,
                        const std::function<void(bool)>& set_explorer) {
    if (!host::host_info().installed_build) return;
    const std::string menu = menubar + ".windows";
    tk.call({"menu", menu, "-tearoff", 0});
    tk.call({menu, "add", "command", "-label", "Enable Explorer right-click", "-command",
             tk.command([set_explorer] { set_explorer(true); })});
    tk.call({menu, "add", "command", "-label", "Remove Explorer right-click", "-command",
             tk.command([set_explorer] { set_explorer(false); })});
    tk.call({menubar, "add", "cascade", "-label", "Windows integration", "-menu", menu});
    tk.call({".", "configure", "-menu", menubar});
}

void release_free_memory() {}

bool explorer_supported(const host::HostInfo& info) {
    return info.installed_build;
}

}  // namespace app
