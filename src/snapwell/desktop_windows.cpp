#include "snapwell/desktop_windows.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "host/errors.h"

namespace snapwell::win32 {
namespace {

RECT rect_of(const PixelBox& box) {
    return RECT{box.left, box.top, box.right, box.bottom};
}

PixelBox box_of(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    auto* boxes = reinterpret_cast<std::vector<PixelBox>*>(data);
    if (rect->right > rect->left && rect->bottom > rect->top) boxes->push_back(box_of(*rect));
    return TRUE;
}

// DPI_AWARENESS_CONTEXT values, which headers for older systems lack.
const auto PER_MONITOR_AWARE_V2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
const auto PER_MONITOR_AWARE = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;

[[noreturn]] void unreadable() {
    throw host::OSError("The screen could not be read");
}

struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc) ReleaseDC(nullptr, dc);
    }
};
struct MemoryDc {
    HDC dc;
    explicit MemoryDc(HDC screen) : dc(CreateCompatibleDC(screen)) {}
    ~MemoryDc() {
        if (dc) DeleteDC(dc);
    }
};
struct Bitmap {
    HBITMAP bitmap = nullptr;
    ~Bitmap() {
        if (bitmap) DeleteObject(bitmap);
    }
};

// Answers the system's question whether a click may activate the window: never. The window
// style alone does not hold everywhere (Wine activates such a window on a click), the answer
// to WM_MOUSEACTIVATE does.
LRESULT CALLBACK refuse_activation(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR) {
    if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, refuse_activation, id);
    return DefSubclassProc(window, message, wparam, lparam);
}
constexpr UINT_PTR PASSIVE_SUBCLASS = 0x736e6170;

}  // namespace

bool make_dpi_aware() {
    // Each call exists only from some version on, so each is looked up; the newest mode that
    // the system grants wins. A mode set already (by a manifest) makes the calls fail, which
    // counts as aware.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (auto set_context = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
        if (set_context(PER_MONITOR_AWARE_V2) || set_context(PER_MONITOR_AWARE)) return true;
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        auto set_awareness = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
        if (set_awareness) {
            HRESULT result = set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
            return SUCCEEDED(result) || result == E_ACCESSDENIED;
        }
    }
    return SetProcessDPIAware() != FALSE;
}

std::vector<PixelBox> monitor_boxes() {
    std::vector<PixelBox> boxes;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

std::optional<PixelBox> monitor_work_area(const PixelBox& box) {
    RECT rect = rect_of(box);
    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return box_of(info.rcWork);
}

std::vector<std::uint8_t> screen_rgb(const PixelBox& box) {
    const int width = box.width(), height = box.height();
    if (width <= 0 || height <= 0) return {};
    ScreenDc screen;
    if (!screen.dc) unreadable();
    MemoryDc memory(screen.dc);
    if (!memory.dc) unreadable();
    // A top-down 32-bit section: rows in screen order, each pixel the bytes B, G, R, unused.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Bitmap section;
    section.bitmap = CreateDIBSection(screen.dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section.bitmap || !bits) unreadable();
    HGDIOBJ previous = SelectObject(memory.dc, section.bitmap);
    // CAPTUREBLT takes layered windows (translucent overlays) as they are seen.
    BOOL copied =
        BitBlt(memory.dc, 0, 0, width, height, screen.dc, box.left, box.top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    SelectObject(memory.dc, previous);
    if (!copied) unreadable();

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    const auto* in = static_cast<const std::uint8_t*>(bits);
    std::uint8_t* out = rgb.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n;
         ++i, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    return rgb;
}

std::optional<HWND> front_window() {
    HWND window = GetForegroundWindow();
    if (!window) return std::nullopt;
    return window;
}

void bring_to_front(HWND window) {
    if (!window || !IsWindow(window)) return;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

void make_passive(HWND window) {
    // Installing the same subclass again only replaces it, so each call may install it.
    SetWindowSubclass(window, refuse_activation, PASSIVE_SUBCLASS, 0);
    LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const LONG_PTR wanted = style | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
    if (wanted == style) return;
    SetWindowLongPtrW(window, GWL_EXSTYLE, wanted);
    // A changed frame style takes effect only once the frame is recomputed.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void place(HWND window, const PixelBox& box, bool raise) {
    UINT flags = SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (!raise) flags |= SWP_NOZORDER;
    SetWindowPos(window, raise ? HWND_TOP : nullptr, box.left, box.top, std::max(box.width(), 1),
                 std::max(box.height(), 1), flags);
}

}  // namespace snapwell::win32
