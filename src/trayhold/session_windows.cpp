#include <windows.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "host/windows_error.h"
#include "trayhold/session.h"

namespace trayhold {
namespace {

using host::throw_windows_error;

// Named objects of the session namespace: private to the user's logon session, and gone when
// the last process holding a handle to them ends, so a crashed resident leaves nothing behind.
const wchar_t* const PREFIX = L"Local\\Tessaridge.Norvane.0.9.";
constexpr std::array<const char*, 3> WORDS = {"open", "crop", "quit"};

std::wstring object_name(const char* word) {
    return PREFIX + std::wstring(word, word + std::char_traits<char>::length(word));
}

class WindowsSession final : public Session {
  public:
    explicit WindowsSession(const std::string& command) {
        try {
            open_objects(command);
        } catch (const host::OSError&) {
            close();  // a launch that cannot build the channel holds on to none of it
            throw;
        }
    }

    ~WindowsSession() override { close(); }

    bool primary() const override { return primary_; }

    void poll_each(const std::function<void(const std::string&)>& each) override {
        // A zero-time wait consumes an automatic-reset event's signal, so several signals
        // between two polls yield the word once.
        for (std::size_t i = 0; i < WORDS.size(); ++i)
            if (handles_[i] && WaitForSingleObject(handles_[i], 0) == WAIT_OBJECT_0) each(WORDS[i]);
    }

    void close() override {
        for (HANDLE& handle : handles_)
            if (HANDLE open = std::exchange(handle, nullptr)) CloseHandle(open);
        if (HANDLE open = std::exchange(lock_, nullptr)) CloseHandle(open);
    }

  private:
    void open_objects(const std::string& command) {
        for (std::size_t i = 0; i < WORDS.size(); ++i) {
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, object_name(WORDS[i]).c_str());
            if (!event) throw_windows_error(GetLastError());
            handles_[i] = event;
        }
        SetLastError(0);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, object_name("resident").c_str());
        DWORD created = GetLastError();
        if (!mutex) throw_windows_error(created);
        lock_ = mutex;
        // The mutex is never acquired: whether it existed before is the whole answer, and the
        // system's create-or-open tells exactly one process that it did not.
        bool primary = created != ERROR_ALREADY_EXISTS;
        if (!primary) {
            for (std::size_t i = 0; i < WORDS.size(); ++i)
                if (command == WORDS[i]) SetEvent(handles_[i]);
        }
        primary_ = primary;
    }

    bool primary_ = false;
    HANDLE lock_ = nullptr;
    std::array<HANDLE, WORDS.size()> handles_{};
};

}  // namespace

std::unique_ptr<Session> open_session(const std::string& command) {
    return std::make_unique<WindowsSession>(command);
}

}  // namespace trayhold
