#pragma once

#include <windows.h>

#include <cstdint>

// Makes every running instance of the application executable in the caller's logon session
// quit: first through the resident instance's quit event, then through each main window's
// "Quit Norvane" menu command (or a close request), and last by terminating what remains.
namespace norvane_close {

inline constexpr const wchar_t* QUIT_EVENT = L"Local\\Tessaridge.Norvane.0.9.quit";
inline constexpr const wchar_t* OPEN_EVENT = L"Local\\Tessaridge.Norvane.0.9.open";
inline constexpr const wchar_t* RESIDENT_MUTEX = L"Local\\Tessaridge.Norvane.0.9.resident";
inline constexpr const wchar_t* TITLE_MARKER = L"Image review";
inline constexpr const wchar_t* QUIT_ITEM = L"Quit Norvane";
inline constexpr const wchar_t* PROCESS_NAME = L"Norvane.exe";

inline constexpr DWORD PAUSE_MS = 250;
inline constexpr int PASSES = 14;
inline constexpr int OPEN_SIGNAL_PASS = 2;
inline constexpr DWORD FAILED_TERMINATION_WAIT_MS = 300;
inline constexpr DWORD TERMINATED_WAIT_MS = 5000;
inline constexpr DWORD IMAGE_PATH_CHARS = 32767;
inline constexpr int TEXT_CHARS = 128;

// Exit codes.
inline constexpr int EXIT_ALL_ENDED = 0;
inline constexpr int EXIT_SURVIVOR = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_NO_PROCESS_LIST = 3;

// What one pass of the window enumeration looks for and finds.
struct WindowSearch {
    const wchar_t* path;  // the application executable, compared without case
    std::int32_t count;   // matching main windows found in this pass
    std::int32_t posted;  // 1 once a quit or close message was posted in this pass
};

// The whole tool: argc and argv as wmain receives them; returns the exit code.
int Run(int argc, wchar_t** argv);

// The two gentle stages: the quit event, then the passes that ask each main window of the
// executable at path to quit. True when a pass found neither a main window nor the resident
// mutex, that is, when every instance let go by itself before the passes ran out.
bool AskInstancesToQuit(const wchar_t* path);

// Enumeration callback; search is a WindowSearch*. Always continues the enumeration.
BOOL CALLBACK PostQuitToWindow(HWND window, LPARAM search);

// Command id of the "Quit Norvane" item, searched depth first in menu order; 0 when absent.
UINT FindQuitCommand(HMENU menu);

// Terminates every process of the executable at path (or of the same file under another path)
// in the caller's logon session: 0 when all ended, 1 when one outlived the waits, 3 when the
// process list or the own session id could not be had.
int TerminateInstances(const wchar_t* path);

// Whether the two paths name the same file (same volume serial number and file index).
bool SameFile(const wchar_t* first, const wchar_t* second);

}  // namespace norvane_close
