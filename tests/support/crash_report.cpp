// Linked into the tests that run the toolkit, the tray and the desktop on a virtual display:
// when one of them dies of a fatal signal, every thread's stack is written to stderr before the
// process ends, so a crash seen once on a build machine says where it happened. The debugger
// is asked first, for symbols and every thread; without one, this thread's raw frames.
//
// Nothing is installed under a sanitizer, which reports crashes itself.
#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NORVANE_SANITIZED 1
#endif
#endif

namespace {

#ifndef NORVANE_SANITIZED

void write_text(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Until the debugger has run: formatting into buffers on this stack, fork, exec, waitpid and
// write; nothing that takes a lock the crashed thread may hold, such as malloc's.
void report(int signal_number) {
    char line[128];
    std::snprintf(line, sizeof line, "\n*** fatal signal %d (%s) in process %d; stacks follow\n",
                  signal_number, strsignal(signal_number), static_cast<int>(getpid()));
    write_text(line);

    char pid[16];
    std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
    // Yama may forbid a child to trace its parent unless the parent allows it.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const pid_t debugger = fork();
    if (debugger == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // Bounded, so that a debugger that cannot attach never holds up the test run.
        execlp("timeout", "timeout", "60", "gdb", "-nx", "-batch", "-p", pid, "-ex",
               "set print thread-events off", "-ex", "thread apply all bt 40",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (debugger > 0 && waitpid(debugger, &status, 0) == debugger && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0)
        return;
    write_text("*** no debugger; this thread's frames:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
}

void on_fatal_signal(int signal_number) {
    report(signal_number);
    // SA_RESETHAND restored the default action: the process ends as it would have.
    raise(signal_number);
}

// The handler runs on a stack of its own, so a crash from an overflowed stack is reported too.
alignas(16) char alternate_stack[256 * 1024];

const bool installed = [] {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int fatal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(fatal, &action, nullptr);
    return true;
}();

#endif

}  // namespace
