#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One HTTPS GET through the system's client: libcurl, or WinHTTP on Windows. Each client's
// file is the only place that turns its codes into our errors. Neither needs anything at the
// module's load: libcurl, and the crypto library it brings, are opened by the first request,
// and WinHTTP opens a session per request.
namespace trayhold {

struct HttpsRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent;
    long timeout_seconds = 8;    // for connecting, and for any stall while reading or writing
    std::size_t body_limit = 0;  // bytes of the body that may be kept
    std::string ca_file;  // certificate authorities to trust; empty: the system's (libcurl only)
};

struct HttpsAnswer {
    long status = 0;
    std::string body;         // at most body_limit bytes
    bool over_limit = false;  // more than body_limit bytes arrived; the rest was never read
};

// Opens a new connection, sends the request and reads the answer; the connection is closed
// before it returns, whatever happens. Certificate and host-name checks are the client's
// defaults; redirects are not followed. OSError (ConnectionRefusedError and PermissionError
// where the system says so; time-outs and TLS failures included) or ProtocolError for a
// malformed answer or an address that is not HTTPS; RuntimeError when the client cannot run.
// NotImplementedError for a ca_file where the client takes its trust from the system alone.
// ImportError when a client opened on first use is missing or unusable (its text is the
// loader's, or "The HTTPS client could not be initialised." when its set-up fails).
HttpsAnswer https_get(const HttpsRequest& request);

}  // namespace trayhold
