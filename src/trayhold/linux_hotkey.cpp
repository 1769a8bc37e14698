#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "trayhold/internal.h"
#include "trayhold/xcb_client.h"

namespace trayhold {
namespace {

constexpr xcb_keysym_t KEYSYM_A = 0x0061;
constexpr int IDLE_WAIT_MS = 200;
constexpr auto STOP_WAIT = std::chrono::milliseconds(500);

// The shortcut with every state of Caps Lock (Lock) and Num Lock (Mod2): a passive grab
// matches only its exact modifier set.
constexpr uint16_t GRAB_MODIFIERS[] = {
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2,
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// What the listening thread shares with its owner. The thread holds its own reference, so a
// thread that outlives stop() (or the object) never touches freed memory.
struct Shared {
    host::Fifo<HotkeyEvent> events;
    host::EventFlag done;
    host::EventFlag ended;
};

// The keycode that the keyboard mapping gives for the keysym, searched column by column
// like Xlib's XKeysymToKeycode; 0 when no key carries it.
xcb_keycode_t keycode_of(const XConnection& connection, xcb_keysym_t wanted) {
    const XcbFunctions& xcb = connection.xcb();
    const xcb_setup_t* setup = xcb.get_setup(connection.get());
    int first = setup->min_keycode;
    int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb.get_keyboard_mapping_reply(
            connection.get(),
            xcb.get_keyboard_mapping(connection.get(), static_cast<xcb_keycode_t>(first),
                                     static_cast<uint8_t>(count)),
            nullptr),
        &std::free);
    if (!mapping) throw host::RuntimeError("The keyboard mapping is unavailable.");
    const xcb_keysym_t* keysyms = xcb.get_keyboard_mapping_keysyms(mapping.get());
    int per_key = mapping->keysyms_per_keycode;
    int total = xcb.get_keyboard_mapping_keysyms_length(mapping.get());
    for (int column = 0; column < per_key; ++column)
        for (int key = 0; key < count && key * per_key + column < total; ++key)
            if (keysyms[key * per_key + column] == wanted)
                return static_cast<xcb_keycode_t>(first + key);
    return 0;
}

// Returns normally when `done` is set; throws when the shortcut cannot be had or the
// connection fails.
void listen(Shared& shared) {
    XConnection connection;
    const XcbFunctions& xcb = connection.xcb();
    xcb_window_t root = connection.screen()->root;
    xcb_keycode_t key = keycode_of(connection, KEYSYM_A);
    if (key == 0) throw host::RuntimeError("No key carries the letter a.");

    // Checked requests report a refusal (another client holds the grab) to this call alone.
    xcb_void_cookie_t cookies[std::size(GRAB_MODIFIERS)];
    for (std::size_t i = 0; i < std::size(GRAB_MODIFIERS); ++i)
        cookies[i] = xcb.grab_key_checked(connection.get(), 0, root, GRAB_MODIFIERS[i], key,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb.request_check(connection.get(), cookie)) {
            refused = true;
            std::free(error);
        }
    }
    // The connection's close releases the grabs that were accepted.
    if (refused) throw host::RuntimeError("Ctrl+Shift+A is held by another program.");

    int fd = xcb.get_file_descriptor(connection.get());
    while (!shared.done.is_set()) {
        xcb_generic_event_t* event = xcb.poll_for_event(connection.get());
        if (!event) {
            if (connection.failed()) throw host::RuntimeError("The X connection was lost.");
            pollfd readable{fd, POLLIN, 0};
            poll(&readable, 1, IDLE_WAIT_MS);
            continue;
        }
        // Key events reach this connection only through its grabs; the key is not examined.
        bool press = (event->response_type & 0x7F) == XCB_KEY_PRESS;
        std::free(event);
        if (press) shared.events.put("capture");
    }
}

void run(std::shared_ptr<Shared> shared) {
    try {
        listen(*shared);
    } catch (...) {
        // The thread's last line: a missing library, no display, a refused grab or a lost
        // connection all mean the same to the user.
        shared->events.put("unavailable");
    }
    shared->ended.set();
}

class LinuxHotkey final : public HotkeySource {
  public:
    LinuxHotkey() : shared_(std::make_shared<Shared>()) {}
    ~LinuxHotkey() override { shared_->done.set(); }

    void start() override {
        if (started_) throw host::RuntimeError("threads can only be started once");
        // Detached, like a daemon thread: it never keeps the process alive.
        try {
            std::thread(run, shared_).detach();
        } catch (const std::system_error&) {
            throw host::RuntimeError("can't start new thread");
        }
        started_ = true;
    }

    std::vector<HotkeyEvent> drain() override {
        std::vector<HotkeyEvent> words;
        while (std::optional<HotkeyEvent> word = shared_->events.try_get())
            words.push_back(std::move(*word));
        return words;
    }

    void stop() override {
        shared_->done.set();
        if (started_) shared_->ended.wait_for(STOP_WAIT);
    }

  private:
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<HotkeySource> make_linux_hotkey() {
    return std::make_unique<LinuxHotkey>();
}

}  // namespace trayhold
