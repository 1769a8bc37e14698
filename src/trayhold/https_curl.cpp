#include <curl/curl.h>

#include <cerrno>
#include <memory>

#include "host/digest.h"
#include "host/errors.h"
#include "trayhold/https.h"

namespace trayhold {
namespace {

struct Transfer {
    HttpsAnswer answer;
    std::size_t limit = 0;
};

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

[[noreturn]] void throw_transfer_error(CURLcode code, CURL* easy, const char* detail) {
    std::string text = *detail ? detail : curl_easy_strerror(code);
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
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

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's own set-up (its TLS library's configuration, providers and tables) costs a few
// MiB that an instance which never checks for updates should not hold, so it waits for the
// first request. Checks run on their own threads: the static's initialisation makes it happen
// once, and a failed set-up is tried again by the next request.
void set_up_client() {
    static const bool ready = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw host::ImportError("The HTTPS client could not be initialised.");
        return true;
    }();
    (void)ready;
}

}  // namespace

void prepare_https() {
    // Cheap, and it must come before the first thread that may touch the crypto library.
    host::prepare_crypto();
    // A concurrent set-up from two check threads is only safe in a libcurl that says so.
    if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE)) set_up_client();
}

HttpsAnswer https_get(const HttpsRequest& request) {
    set_up_client();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw host::RuntimeError("The HTTPS client could not start.");
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& header : request.headers) {
        curl_slist* longer = curl_slist_append(headers.get(), header.c_str());
        if (!longer) throw host::RuntimeError("The HTTPS client could not start.");
        headers.release();
        headers.reset(longer);
    }

    Transfer transfer;
    transfer.limit = request.body_limit;
    char detail[CURL_ERROR_SIZE] = "";
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
    // A direct connection to the host, one request, closed afterwards.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // Threads other than the main one must not get signals from name look-ups.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, request.timeout_seconds);
    // No per-read time-out exists in libcurl; a transfer slower than a byte a second for
    // that long counts as stalled.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, request.timeout_seconds);
    if (!request.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &keep_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.answer.over_limit))
        throw_transfer_error(code, e, detail);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
    return std::move(transfer.answer);
}

}  // namespace trayhold
