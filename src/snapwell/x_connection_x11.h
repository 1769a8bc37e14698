#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

// The module's own connection to the X server, opened at first use and kept for the process;
// nothing outside src/snapwell includes this.
namespace snapwell::x11 {

// OSError "Cannot open the X display" when there is no X server to talk to.
Display* display();

// Collects the X errors of the requests made while it lives, on this module's connection only.
// Xlib's error handler is process-wide and its default exits the process, and Tk installs its
// own for Tk's connection, so errors of ours are trapped here and everyone else's are passed on
// to the handler that was there before.
class ErrorTrap {
  public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server to answer everything sent so far; true when any of it failed.
    bool failed();

  private:
    int (*previous_)(Display*, XErrorEvent*);
};

// A property of a window as 32-bit items (CARDINAL, WINDOW, ATOM), or nothing when missing.
std::optional<std::vector<unsigned long>> long_property(Window window, const char* name, Atom type);

}  // namespace snapwell::x11
