/*
 * Turns an errno value into the matching exception type, so handlers can tell a missing file, a
 * refused connection and denied access apart; other codes become a plain OSError.
 */
#include "host/errors.h"

#include <cerrno>
#include <cstring>

namespace host {

void throw_os_error(int err, const std::string& what) {
    std::string text = std::strerror(err);
    if (!what.empty()) text += ": '" + what + "'";
    switch (err) {
        case ENOENT:
            throw FileNotFoundError(text, err);
        case ECONNREFUSED:
            throw ConnectionRefusedError(text, err);
        case EACCES:
        case EPERM:
            throw PermissionError(text, err);
        default:
            throw OSError(text, err);
    }
}

}  // namespace host
