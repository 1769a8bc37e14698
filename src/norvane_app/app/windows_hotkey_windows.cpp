#include <windows.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "norvane_app/app/windows_hotkey.h"

namespace app {

// Shared by the object and its thread: a thread left running after stop() gave up on it
// keeps the state alive, so neither outlives what it uses.
struct WindowsHotkey::State {
    host::Fifo<trayhold::HotkeyEvent> events;
    host::EventFlag ready;
    host::EventFlag ended;
    std::atomic<DWORD> thread_id{0};
    std::atomic<bool> registered{false};
};

namespace {

constexpr auto READY_WAIT = std::chrono::milliseconds(500);
constexpr auto END_WAIT = std::chrono::milliseconds(500);

}  // namespace

WindowsHotkey::WindowsHotkey() : state_(std::make_shared<State>()) {}

WindowsHotkey::~WindowsHotkey() {
    if (started_) stop();
}

void WindowsHotkey::start() {
    if (started_) throw host::RuntimeError("threads can only be started once");
    started_ = true;
    std::thread([state = state_] {
        struct Ended {
            State& state;
            ~Ended() { state.ended.set(); }
        } ended{*state};
        try {
            listen(*state);
        } catch (const std::bad_alloc&) {
            // The thread ends with nothing queued; the shortcut stays off for this run.
        }
    }).detach();
}

std::vector<trayhold::HotkeyEvent> WindowsHotkey::drain() {
    return state_->events.drain();
}

void WindowsHotkey::stop() {
    if (!state_->ready.wait_for(READY_WAIT)) return;
    if (!state_->registered || state_->ended.is_set()) return;
    // The queue existed before ready was set, so this WM_QUIT cannot be lost.
    PostThreadMessageW(state_->thread_id, WM_QUIT, 0, 0);
    state_->ended.wait_for(END_WAIT);
}

const host::EventFlag& WindowsHotkey::ready() const {
    return state_->ready;
}

bool WindowsHotkey::registered() const {
    return state_->registered;
}

unsigned long WindowsHotkey::thread_id() const {
    return state_->thread_id;
}

bool WindowsHotkey::running() const {
    return started_ && !state_->ended.is_set();
}

void WindowsHotkey::listen(State& state) {
    MSG message;
    // A look without removing anything makes the system create this thread's message queue.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    state.thread_id = GetCurrentThreadId();
    // Without a window, WM_HOTKEY is posted to this thread's queue.
    state.registered = RegisterHotKey(nullptr, WindowsHotkey::identifier, WindowsHotkey::modifiers,
                                      WindowsHotkey::key) != 0;
    state.ready.set();
    if (!state.registered) {
        state.events.put("unavailable");
        return;
    }
    struct Unregister {
        ~Unregister() { UnregisterHotKey(nullptr, WindowsHotkey::identifier); }
    } unregister;
    // GetMessageW gives 0 for WM_QUIT and -1 on failure; both end the listening.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_HOTKEY &&
            message.wParam == static_cast<WPARAM>(WindowsHotkey::identifier)) {
            state.events.put("capture");
        }
    }
}

}  // namespace app
