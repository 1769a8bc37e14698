// A stand-in for a running Norvane instance, built as Norvane.exe for the shutdown tool's
// tests. It holds the resident session's named objects, shows a main window titled like the
// application's, and reacts only to what its mode allows, writing each reaction to a log:
//
//   Norvane.exe <mode> <log file> <ready event> [--no-session]
//
//   event     quits on the quit event; its window menu also has "Quit Norvane"
//   menu      ignores the quit event; quits on the "Quit Norvane" menu command
//   close     ignores the quit event; its window has no menu and quits on a close request
//   stubborn  ignores everything; its menu item reads "Quit Norvane now", close is refused
//   hidden    ignores the quit event; no window until the open event, then like "close"
//
// The ready event (created by the test) is signalled once the objects and window exist.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT QUIT_COMMAND = 4711;
const wchar_t* const PREFIX = L"Local\\Tessaridge.Norvane.0.9.";

std::wstring mode;
std::wstring log_path;
HWND main_window = nullptr;

void log(const char* line) {
    FILE* file = _wfopen(log_path.c_str(), L"ab");
    if (!file) return;
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wparam) == QUIT_COMMAND && mode != L"stubborn") {
                log("menu");
                PostQuitMessage(0);
            }
            return 0;
        case WM_CLOSE:
            if (mode == L"close") {
                log("close");
                PostQuitMessage(0);
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

void make_window() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"NorvaneStub";
    RegisterClassW(&window_class);
    main_window =
        CreateWindowExW(0, L"NorvaneStub", L"Norvane  |  Image review", WS_OVERLAPPEDWINDOW, 0, 0,
                        400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (mode == L"close") return;
    HMENU bar = CreateMenu();
    HMENU integration = CreatePopupMenu();
    AppendMenuW(integration, MF_STRING, 10, L"Enable Explorer right-click");
    AppendMenuW(integration, MF_STRING, 11, L"Remove Explorer right-click");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(integration), L"Windows integration");
    HMENU norvane = CreatePopupMenu();
    AppendMenuW(norvane, MF_STRING, 12, L"Check for updates");
    AppendMenuW(norvane, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(norvane, MF_STRING, QUIT_COMMAND,
                mode == L"stubborn" ? L"&Quit Norvane now" : L"&Quit Norvane\tCtrl+Q");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(norvane), L"Norvane");
    SetMenu(main_window, bar);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 64;
    mode = argv[1];
    log_path = argv[2];
    bool session = !(argc > 4 && std::wstring(argv[4]) == L"--no-session");

    HANDLE quit = nullptr, open = nullptr;
    if (session) {
        open = CreateEventW(nullptr, FALSE, FALSE, (std::wstring(PREFIX) + L"open").c_str());
        CreateEventW(nullptr, FALSE, FALSE, (std::wstring(PREFIX) + L"crop").c_str());
        quit = CreateEventW(nullptr, FALSE, FALSE, (std::wstring(PREFIX) + L"quit").c_str());
        CreateMutexW(nullptr, FALSE, (std::wstring(PREFIX) + L"resident").c_str());
    }
    if (mode != L"hidden") make_window();

    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (ready) {
        SetEvent(ready);
        CloseHandle(ready);
    }

    HANDLE waits[2];
    DWORD count = 0;
    if (quit) waits[count++] = quit;
    if (open) waits[count++] = open;
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(count, waits, FALSE, INFINITE, QS_ALLINPUT);
        if (woke < WAIT_OBJECT_0 + count) {
            HANDLE signalled = waits[woke - WAIT_OBJECT_0];
            if (signalled == quit) {
                log("quit-event");
                if (mode == L"event") return 0;
            } else if (signalled == open) {
                log("open");
                if (!main_window) {
                    mode = L"close";
                    make_window();
                }
            }
            continue;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return 0;
            DispatchMessageW(&message);
        }
    }
}
