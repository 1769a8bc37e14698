#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Small helpers for tests that start real Windows processes under Wine.
namespace wintest {

// The folder that holds the running test executable, where its helper programs are built.
std::wstring program_folder();

// A fresh, empty folder inside base (by default the system's temporary folder); removed with
// its files by the destructor.
class TempFolder {
  public:
    explicit TempFolder(const std::wstring& base = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

// A child process; terminated by the destructor if it still runs.
class Process {
  public:
    // Starts program with the given arguments (each quoted); throws std::runtime_error when the
    // process cannot be created.
    Process(const std::wstring& program, const std::vector<std::wstring>& arguments);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits up to milliseconds for the end; returns whether it ended.
    bool wait(DWORD milliseconds) const;
    bool running() const { return !wait(0); }
    DWORD exit_code() const;
    void kill() const;
    DWORD id() const { return id_; }
    HANDLE handle() const { return process_; }

  private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Runs program to its end (at most timeout) and returns its exit code; -1 on a time-out.
long run(const std::wstring& program, const std::vector<std::wstring>& arguments,
         DWORD timeout_ms = 60000);

// Whether the key exists under HKEY_CURRENT_USER.
bool key_exists(const std::wstring& key);

// The environment variable's value; empty when it is not set.
std::wstring variable(const wchar_t* name);

// Asks condition every 50 ms until it holds (true) or milliseconds have passed (false).
bool wait_until(const std::function<bool()>& condition, DWORD milliseconds);

// The whole file as bytes; empty when it does not exist.
std::string read_file(const std::wstring& path);

// A manual-reset event with a name of its own for this test run.
class NamedEvent {
  public:
    explicit NamedEvent(const std::wstring& stem);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    const std::wstring& name() const { return name_; }
    bool wait(DWORD milliseconds) const;
    void reset() const { ResetEvent(handle_); }

  private:
    std::wstring name_;
    HANDLE handle_;
};

}  // namespace wintest
