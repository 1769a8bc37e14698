#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One HTTPS GET through libcurl. The only place that turns libcurl's codes into our errors.
namespace trayhold {

struct HttpsRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent;
    long timeout_seconds = 8;    // for connecting, and for any stall while reading or writing
    std::size_t body_limit = 0;  // bytes of the body that may be kept
    std::string ca_file;         // certificate authorities to trust; empty: the system's
};

struct HttpsAnswer {
    long status = 0;
    std::string body;         // at most body_limit bytes
    bool over_limit = false;  // more than body_limit bytes arrived; the rest was never read
};

// Opens a new connection, sends the request and reads the answer; the connection is closed
// before it returns, whatever happens. Certificate and host-name checks are libcurl's
// defaults. OSError (its kinds by the socket's errno; time-outs and TLS failures included)
// or ProtocolError for a malformed answer; RuntimeError when libcurl cannot run at all.
HttpsAnswer https_get(const HttpsRequest& request);

}  // namespace trayhold
