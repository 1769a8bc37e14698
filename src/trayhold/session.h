#pragma once

#include <memory>
#include <string>

#include "trayhold/trayhold.h"

// The single-instance channel, one implementation per platform: session_posix.cpp (a lock
// file and a datagram socket in a private folder) or session_windows.cpp (named kernel
// objects). CMake compiles exactly one of them.
namespace trayhold {

// "One resident process per user. Signals carry local window commands only."
// Builds the channel for this launch and, when another process is resident, forwards
// `command` ("open" or "crop"; "background" forwards nothing). Throws the OSError of the
// failing call; "Private session directory unavailable" for an unsafe private folder.
std::unique_ptr<Session> open_session(const std::string& command);

}  // namespace trayhold
