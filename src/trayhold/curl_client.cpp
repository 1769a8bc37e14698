#include "trayhold/curl_client.h"

#include <memory>

#include "host/digest.h"
#include "host/errors.h"
#include "host/module.h"

namespace trayhold {
namespace {

const CurlFunctions* open_client() {
    // libcurl brings the crypto library with it, and its own set-up would otherwise be the
    // first to initialise that library, clean-up at exit included.
    host::prepare_crypto();
    host::Library library = host::Library::open(NORVANE_CURL_LIBRARY);
    auto functions = std::make_unique<CurlFunctions>();
#define NV_CURL(member, name) functions->member = library.function<decltype(::name)>(#name)
    NV_CURL(global_init, curl_global_init);
    NV_CURL(easy_init, curl_easy_init);
    NV_CURL(easy_cleanup, curl_easy_cleanup);
    NV_CURL(easy_setopt, curl_easy_setopt);
    NV_CURL(easy_perform, curl_easy_perform);
    NV_CURL(easy_getinfo, curl_easy_getinfo);
    NV_CURL(easy_strerror, curl_easy_strerror);
    NV_CURL(slist_append, curl_slist_append);
    NV_CURL(slist_free_all, curl_slist_free_all);
#undef NV_CURL
    // Its TLS library's configuration, providers and tables: a few MiB that wait, like the
    // library itself, for the first request.
    if (functions->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw host::ImportError("The HTTPS client could not be initialised.");
    // Never freed: a check thread may still be inside a transfer while the process exits.
    return functions.release();
}

}  // namespace

const CurlFunctions& curl_functions() {
    // The first requests may come from several check threads at once. The static's
    // initialisation runs once and holds the others back until it is done, so libcurl's
    // global set-up (not thread-safe in every build of it) never runs beside another call
    // into the library; when it throws, the static stays unset and the next request tries
    // again.
    static const CurlFunctions* const functions = open_client();
    return *functions;
}

}  // namespace trayhold
