#pragma once

#include <memory>
#include <vector>

#include "host/event_flag.h"
#include "trayhold/trayhold.h"

// The Windows global shortcut Ctrl+Shift+A, listened for on a thread of its own.
namespace app {

// "Own the Win32 message queue independently of Tk's event loop."
// Each press becomes the HotkeyEvent "capture"; a failed registration (another program holds
// the shortcut) becomes "unavailable" once, and the thread ends. The thread never keeps the
// process alive.
class WindowsHotkey final : public trayhold::HotkeySource {
  public:
    static constexpr int identifier = 617;         // RegisterHotKey id, wParam of WM_HOTKEY
    static constexpr unsigned modifiers = 0x4006;  // MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT
    static constexpr unsigned key = 0x41;          // the A key

    WindowsHotkey();
    // Stops a started listener as stop() does.
    ~WindowsHotkey() override;
    WindowsHotkey(const WindowsHotkey&) = delete;
    WindowsHotkey& operator=(const WindowsHotkey&) = delete;

    // Starts the listening thread; RuntimeError when called a second time.
    void start() override;
    // The queued events, oldest first; never waits.
    std::vector<trayhold::HotkeyEvent> drain() override;
    // Ends a listening thread and unregisters the shortcut; returns after about one second at
    // most, leaving a thread that is not ready, failed to register or does not end alone.
    void stop() override;

    // Set once the thread has made its message queue and tried to register.
    const host::EventFlag& ready() const;
    // Whether the registration succeeded; read after ready() is set.
    bool registered() const;
    // The listening thread's Win32 thread id; read after ready() is set.
    unsigned long thread_id() const;
    // Whether the listening thread has started and not yet ended.
    bool running() const;

  private:
    struct State;
    // The thread body: makes the queue, registers, then turns WM_HOTKEY into "capture".
    static void listen(State& state);

    std::shared_ptr<State> state_;
    bool started_ = false;
};

}  // namespace app
