/*
 * Performs one blocking HTTPS GET with libcurl, whose functions come from a table filled at run
 * time. https_get sets up an easy handle and a header list, both freed on every way out, and lends
 * libcurl a Transfer on its own stack. While the transfer runs, keep_body gathers the body there
 * and breaks off once the limit is passed. Other failures go to throw_transfer_error, which turns
 * libcurl's code and the system's errno into the host's error types.
 */
#include <cerrno>
#include <memory>

#include "host/errors.h"
#include "trayhold/curl_client.h"
#include "trayhold/https.h"

namespace trayhold {
namespace {

// The body never grows beyond limit; keep_body's subtraction relies on that, as the sizes are
// unsigned.
struct Transfer {
    HttpsAnswer answer;
    std::size_t limit = 0;
};

// Called once for each piece that arrives. With a limit of 10 and 8 bytes held, a piece of 5
// leaves room for 2: those are kept and over_limit is set. A piece of exactly 2 fits and sets
// nothing.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    std::string& body = transfer->answer.body;
    std::size_t room = transfer->limit - body.size();
    if (bytes > room) {
        body.append(data, room);
        transfer->answer.over_limit = true;
        return CURL_WRITEFUNC_ERROR;  // stop reading: the rest is never fetched
    }
    body.append(data, bytes);
    return bytes;
}

// Looks at libcurl's code first and at errno only when that code does not settle the kind: a
// refused connection falls through the first switch and is recognised by ECONNREFUSED in the
// second.
[[noreturn]] void throw_transfer_error(const CurlFunctions& curl, CURLcode code, CURL* easy,
                                       const char* detail) {
    std::string text = *detail ? detail : curl.easy_strerror(code);
    // Stays 0 when libcurl has no system error to report, which leads to the plain OSError below.
    long os_errno = 0;
    curl.easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    switch (code) {
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            throw host::RuntimeError(text);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
            throw host::ProtocolError(text);
        case CURLE_OPERATION_TIMEDOUT:
            throw host::OSError(text, ETIMEDOUT);
        default:
            break;
    }
    switch (os_errno) {
        case ECONNREFUSED:
            throw host::ConnectionRefusedError(text, ECONNREFUSED);
        case EACCES:
        case EPERM:
            throw host::PermissionError(text, static_cast<int>(os_errno));
        default:
            // Name look-ups, resets and every TLS failure, an untrusted certificate included.
            throw host::OSError(text, static_cast<int>(os_errno));
    }
}

// Only ever made after curl_functions() has returned.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_functions().easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_functions().slist_free_all(list); }
};

}  // namespace

HttpsAnswer https_get(const HttpsRequest& request) {
    const CurlFunctions& curl = curl_functions();
    std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
    if (!easy) throw host::RuntimeError("The HTTPS client could not start.");
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& header : request.headers) {
        curl_slist* longer = curl.slist_append(headers.get(), header.c_str());
        if (!longer) throw host::RuntimeError("The HTTPS client could not start.");
        // Appending to a non-empty list returns the same head, so ownership is given up first; a
        // bare reset would free the list just extended. On failure above, the old list is still
        // owned and gets freed.
        headers.release();
        headers.reset(longer);
    }

    Transfer transfer;
    transfer.limit = request.body_limit;
    char detail[CURL_ERROR_SIZE] = "";
    CURL* e = easy.get();
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    curl.easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // The option call is variadic and reads numbers as long, hence the L suffixes and the cast
    // below.
    curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
    // A direct connection to the host, one request, closed afterwards.
    curl.easy_setopt(e, CURLOPT_PROXY, "");
    curl.easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl.easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // Threads other than the main one must not get signals from name look-ups.
    curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT, request.timeout_seconds);
    // No per-read time-out exists in libcurl; a transfer slower than a byte a second for
    // that long counts as stalled.
    curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With 8 seconds, a transfer is given up after 8 seconds below the speed limit. Nothing caps
    // the total time, so a slow but steady answer may take longer.
    curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, request.timeout_seconds);
    if (!request.ca_file.empty()) curl.easy_setopt(e, CURLOPT_CAINFO, request.ca_file.c_str());
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &keep_body);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl.easy_perform(e);
    // A write error together with over_limit is keep_body's own stop and counts as success with a
    // shortened body.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.answer.over_limit))
        throw_transfer_error(curl, code, e, detail);
    // An HTTP status such as 404 is no error here; the caller has to look at it.
    curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
    return std::move(transfer.answer);
}

}  // namespace trayhold
