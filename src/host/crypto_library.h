#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

// The system's crypto library (OpenSSL's libcrypto), opened by the first digest or by the
// HTTPS client's first request rather than with the host: an instance that sits idle neither
// scans nor checks for updates, and then does not map it.
namespace host {

struct CryptoFunctions {
    decltype(&::OPENSSL_init_crypto) init_crypto;
    decltype(&::EVP_MD_CTX_new) md_ctx_new;
    decltype(&::EVP_MD_CTX_free) md_ctx_free;
    decltype(&::EVP_DigestInit_ex) digest_init;
    decltype(&::EVP_DigestUpdate) digest_update;
    decltype(&::EVP_DigestFinal_ex) digest_final;
    decltype(&::EVP_sha256) sha256;
};

// The library's functions, loaded once for the life of the process (safe to ask for from
// several threads at once) and set up as prepare_crypto describes before anything can use
// them; ImportError with the loader's text when the library or one of its functions is
// missing, and a later call tries again.
const CryptoFunctions& crypto_functions();

}  // namespace host
