#include <windows.h>
// The shell header needs the types of windows.h.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "trayhold/tray/tray_plugin.h"

// The tray icon in the Windows notification area (Shell_NotifyIconW). The icon belongs to a
// hidden window of its own, whose thread runs the icon's message loop; other threads hand work
// over with messages to that window. A left click runs the default entry, the context-menu
// click (right button, or the menu key) opens the menu, as Windows users expect.

namespace {

const wchar_t* const WINDOW_CLASS = L"Tessaridge.Norvane.Tray";
constexpr UINT ICON_ID = 1;
constexpr UINT WM_TRAY_CALLBACK = WM_APP + 1;  // the shell's messages about the icon
constexpr UINT WM_TRAY_TITLE = WM_APP + 2;     // a new tooltip waits in `pending_title`
constexpr UINT WM_TRAY_NOTIFY = WM_APP + 3;    // a notification waits in `pending_notes`
constexpr UINT MENU_FIRST_ID = 100;            // menu item id = MENU_FIRST_ID + entry index

std::wstring wide(const char* text) {
    if (!text || !*text) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return out;
}

template <std::size_t N>
void copy_into(wchar_t (&field)[N], const std::wstring& text) {
    std::size_t n = std::min(text.size(), N - 1);
    std::wmemcpy(field, text.data(), n);
    field[n] = L'\0';
}

void set_error(char* error, std::size_t size, const char* text) {
    if (error && size) std::snprintf(error, size, "%s", text);
}

struct Entry {
    std::wstring label;
    int kind;
    bool is_default;
    int action;
};

struct Note {
    std::wstring message, title;
};

// An icon picture from RGBA rows: a 32-bit colour bitmap with its alpha, and the mask that
// icons still need beside it.
HICON icon_from_rgba(const std::uint8_t* rgba, int width, int height) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height;  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        out[i * 4 + 0] = rgba[i * 4 + 2];
        out[i * 4 + 1] = rgba[i * 4 + 1];
        out[i * 4 + 2] = rgba[i * 4 + 0];
        out[i * 4 + 3] = rgba[i * 4 + 3];
    }
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

}  // namespace

struct TrayholdTrayIcon {
    std::vector<Entry> entries;
    std::wstring title;
    HICON picture = nullptr;
    TrayholdTrayCallbacks callbacks{};
    HWND window = nullptr;
    UINT taskbar_created = 0;
    bool shown = false;
    std::thread thread;
    std::mutex mutex;  // guards the pending work below
    std::wstring pending_title;
    std::vector<Note> pending_notes;

    NOTIFYICONDATAW data(UINT flags) const {
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof d;
        d.hWnd = window;
        d.uID = ICON_ID;
        d.uFlags = flags;
        d.uCallbackMessage = WM_TRAY_CALLBACK;
        d.hIcon = picture;
        copy_into(d.szTip, title);
        return d;
    }

    bool add() {
        NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
        if (!Shell_NotifyIconW(NIM_ADD, &d)) return false;
        // Version 4 reports clicks as NIN_SELECT and WM_CONTEXTMENU, keyboard included.
        d.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &d);
        return true;
    }

    void run_default() {
        for (const Entry& entry : entries)
            if (entry.is_default && entry.kind != TRAYHOLD_ENTRY_SEPARATOR)
                callbacks.chosen(callbacks.context, entry.action);
    }

    // Built at each opening, so the check mark shows the state as it is now.
    void open_menu(int x, int y) {
        HMENU menu = CreatePopupMenu();
        if (!menu) return;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            const UINT id = MENU_FIRST_ID + static_cast<UINT>(i);
            if (entry.kind == TRAYHOLD_ENTRY_SEPARATOR) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            UINT flags = MF_STRING;
            if (entry.kind == TRAYHOLD_ENTRY_CHECK && callbacks.checked(callbacks.context))
                flags |= MF_CHECKED;
            AppendMenuW(menu, flags, id, entry.label.c_str());
            if (entry.is_default) SetMenuDefaultItem(menu, id, FALSE);
        }
        // The menu closes when the user clicks elsewhere only if its window is in front.
        SetForegroundWindow(window);
        UINT chosen = static_cast<UINT>(
            TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN,
                             x, y, window, nullptr));
        PostMessageW(window, WM_NULL, 0, 0);
        DestroyMenu(menu);
        if (chosen >= MENU_FIRST_ID && chosen < MENU_FIRST_ID + entries.size())
            callbacks.chosen(callbacks.context, entries[chosen - MENU_FIRST_ID].action);
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_TRAY_CALLBACK) {
            switch (LOWORD(lparam)) {
                case NIN_SELECT:
                case NIN_KEYSELECT:
                    run_default();
                    break;
                case WM_CONTEXTMENU:
                    open_menu(anchor_x(wparam), anchor_y(wparam));
                    break;
                default:
                    break;
            }
            return 0;
        }
        if (message == WM_TRAY_TITLE) {
            {
                std::lock_guard lock(mutex);
                title = pending_title;
            }
            if (shown) {
                NOTIFYICONDATAW d = data(NIF_TIP);
                Shell_NotifyIconW(NIM_MODIFY, &d);
            }
            return 0;
        }
        if (message == WM_TRAY_NOTIFY) {
            std::vector<Note> notes;
            {
                std::lock_guard lock(mutex);
                notes.swap(pending_notes);
            }
            for (const Note& note : notes) {
                NOTIFYICONDATAW d = data(NIF_INFO);
                copy_into(d.szInfo, note.message);
                copy_into(d.szInfoTitle, note.title);
                d.dwInfoFlags = NIIF_INFO;
                if (shown) Shell_NotifyIconW(NIM_MODIFY, &d);
            }
            return 0;
        }
        if (message == taskbar_created && taskbar_created && shown) {
            // A restarted shell has forgotten every icon; this one comes back.
            add();
            return 0;
        }
        if (message == WM_CLOSE) {
            if (shown) {
                NOTIFYICONDATAW d = data(0);
                Shell_NotifyIconW(NIM_DELETE, &d);
                shown = false;
            }
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // Version 4 hands the anchor point of the menu in wparam.
    static int anchor_x(WPARAM w) { return static_cast<short>(LOWORD(w)); }
    static int anchor_y(WPARAM w) { return static_cast<short>(HIWORD(w)); }
};

namespace {

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* icon = static_cast<TrayholdTrayIcon*>(create->lpCreateParams);
        icon->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(icon));
    }
    auto* icon = reinterpret_cast<TrayholdTrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!icon) return DefWindowProcW(window, message, wparam, lparam);
    return icon->handle(message, wparam, lparam);
}

bool register_class() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = tray_window_proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&type) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void run(TrayholdTrayIcon* icon, HANDLE started) {
    // A hidden top-level window, not a message-only one: only top-level windows hear that a
    // restarted shell wants its icons again.
    CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"Norvane tray", WS_POPUP, 0, 0, 0, 0, nullptr,
                    nullptr, GetModuleHandleW(nullptr), icon);
    SetEvent(started);
    if (!icon->window) return;
    icon->callbacks.setup(icon->callbacks.context, icon);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

TrayholdTrayIcon* start(const char*, const std::uint8_t* rgba, int width, int height,
                        const char* title, const TrayholdTrayEntry* entries, int entry_count,
                        TrayholdTrayCallbacks callbacks, char* error, std::size_t error_size) {
    if (!register_class()) {
        set_error(error, error_size, "The tray window class cannot be registered.");
        return nullptr;
    }
    auto* icon = new TrayholdTrayIcon();
    for (int i = 0; i < entry_count; ++i)
        icon->entries.push_back({wide(entries[i].label), entries[i].kind,
                                 entries[i].is_default != 0, entries[i].action});
    icon->title = wide(title);
    icon->callbacks = callbacks;
    icon->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    icon->picture = icon_from_rgba(rgba, width, height);
    if (!icon->picture) {
        delete icon;
        set_error(error, error_size, "The tray picture cannot be made.");
        return nullptr;
    }
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    try {
        icon->thread = std::thread(run, icon, started);
    } catch (const std::system_error&) {
        CloseHandle(started);
        DestroyIcon(icon->picture);
        delete icon;
        set_error(error, error_size, "The tray thread cannot be started.");
        return nullptr;
    }
    // The window exists (or failed to) before start returns, so the other calls can post to it.
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    if (!icon->window) {
        icon->thread.join();
        DestroyIcon(icon->picture);
        delete icon;
        set_error(error, error_size, "The tray window cannot be created.");
        return nullptr;
    }
    return icon;
}

int show(TrayholdTrayIcon* icon, char* error, std::size_t error_size) {
    if (!icon->add()) {
        set_error(error, error_size, "The notification area took no icon.");
        return 0;
    }
    icon->shown = true;
    // The shell shows an icon it accepted at once; there is nothing further to wait for.
    icon->callbacks.visible(icon->callbacks.context);
    return 1;
}

void set_title(TrayholdTrayIcon* icon, const char* title) {
    {
        std::lock_guard lock(icon->mutex);
        icon->pending_title = wide(title);
    }
    PostMessageW(icon->window, WM_TRAY_TITLE, 0, 0);
}

int notify(TrayholdTrayIcon* icon, const char* message, const char* title) {
    {
        std::lock_guard lock(icon->mutex);
        icon->pending_notes.push_back({wide(message), wide(title)});
    }
    PostMessageW(icon->window, WM_TRAY_NOTIFY, 0, 0);
    return 1;
}

void update_menu(TrayholdTrayIcon*) {
    // The menu is built afresh each time it opens, from the check-mark callback.
}

void stop(TrayholdTrayIcon* icon) {
    // An open menu is closed first, so the window does not end inside the menu's loop.
    PostMessageW(icon->window, WM_CANCELMODE, 0, 0);
    PostMessageW(icon->window, WM_CLOSE, 0, 0);
    if (icon->thread.joinable()) icon->thread.join();
    DestroyIcon(icon->picture);
    delete icon;
}

const TrayholdTrayPlugin PLUGIN = {start, show, set_title, notify, update_menu, stop};

}  // namespace

const TrayholdTrayPlugin* trayhold_tray_plugin() {
    return &PLUGIN;
}
