// A second launch for the session tests: builds a Session with the given command word, as a
// later launch of the application does, and reports through its exit code whether it became
// the resident process (11) or not (10); 12 when building the session failed.
//   session_peer <command> [<ready event>]
// With a ready event the peer signals it and then stays, holding its session, until it is
// ended from outside.
#include <windows.h>

#include <string>

#include "trayhold/session.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 64;
    std::wstring wide = argv[1];
    std::string command(wide.begin(), wide.end());
    std::unique_ptr<trayhold::Session> session;
    try {
        session = trayhold::open_session(command);
    } catch (const host::OSError&) {
        return 12;
    }
    int code = session->primary() ? 11 : 10;
    if (argc > 2) {
        if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2])) {
            SetEvent(ready);
            CloseHandle(ready);
        }
        Sleep(INFINITE);
    }
    session->close();
    return code;
}
