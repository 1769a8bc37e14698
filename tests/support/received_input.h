#pragma once

// What the application's windows have received of the input a test sends with xdotool.
// xdotool returns once the X server has accepted its fake events, but the server hands them
// to its clients only when it next processes input, which on a busy machine can come well
// after the test's next line. A test that acts on an event waits until the event has been
// received, instead of for a fixed time.
#include <functional>
#include <string>
#include <utility>

#include "tk/tk.h"

namespace test_support {

class ReceivedInput {
  public:
    // Starts counting what every window of tk receives. The bindings are on the "all" tag,
    // which Tk runs after the window's and its class's own bindings: once a count has moved,
    // the application has handled that event (a button's command included).
    void watch(tk::Tk& tk) {
        *this = ReceivedInput();
        tk.bind(
            "all", "<ButtonPress>", [this](const tk::Event&) { ++presses_; }, true);
        tk.bind(
            "all", "<ButtonRelease>", [this](const tk::Event&) { ++releases_; }, true);
        tk.bind(
            "all", "<KeyPress>", [this](const tk::Event&) { ++keys_; }, true);
        tk.bind(
            "all", "<Motion>",
            [this](const tk::Event& e) {
                pointer_ = {e.x_root, e.y_root};
                pointed_ = e.widget;
            },
            true);
    }

    int presses() const { return presses_; }
    int releases() const { return releases_; }
    int keys() const { return keys_; }
    // The desktop position of the last pointer motion, and the window it was reported to.
    std::pair<int, int> pointer() const { return pointer_; }
    const std::string& pointed() const { return pointed_; }

  private:
    int presses_ = 0;
    int releases_ = 0;
    int keys_ = 0;
    std::pair<int, int> pointer_{-1, -1};
    std::string pointed_;
};

}  // namespace test_support
