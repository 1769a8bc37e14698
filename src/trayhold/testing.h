#pragma once

#include <string>

#include "host/export.h"

// Hooks for the module's own tests; nothing else calls them, and no user setting reaches them.
namespace trayhold::testing {

// Sends the release check to `url` instead of the maker's host, trusting the certificate
// authorities in `ca_file` (empty: the system's). Both empty restore the built-in request.
NV_EXPORT void set_release_endpoint(const std::string& url, const std::string& ca_file);

}  // namespace trayhold::testing
