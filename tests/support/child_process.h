#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// For a test's helper process (a bus, a tray host, a server), called in the forked child before
// it runs the program: the helper is ended when the test process ends, however that ends. A
// crash skips the test's own clean-up, and a helper left running keeps the test runner's output
// open, so the runner waits on it. The signal follows the thread that forked: fork on a thread
// that lives as long as the test process (the main thread).
namespace support {

inline void end_with_test_process(pid_t test_process) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The test process may have ended before the signal was asked for.
    if (getppid() != test_process) _exit(127);
}

}  // namespace support
