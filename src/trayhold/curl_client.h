#pragma once

#include <curl/curl.h>

// libcurl, opened by the first request rather than with the module: an instance that never
// checks for updates (automatic checks are off by default) then maps neither it nor the TLS,
// directory, Kerberos and compression libraries that it brings along.
namespace trayhold {

struct CurlFunctions {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// The library's functions after its process-wide set-up, done once for the life of the
// process and safe to ask for from several threads at once. ImportError with the loader's
// text when the library or one of its functions is missing, ImportError "The HTTPS client
// could not be initialised." when its set-up fails; a later call tries again.
const CurlFunctions& curl_functions();

}  // namespace trayhold
