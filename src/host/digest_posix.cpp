// SHA-256 on Linux and macOS: OpenSSL's libcrypto, opened on first use, the file read with
// POSIX calls.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "host/crypto_library.h"
#include "host/digest.h"
#include "host/errors.h"
#include "host/module.h"

namespace host {
namespace {

const CryptoFunctions* open_crypto() {
    Library library = Library::open(NORVANE_CRYPTO_LIBRARY);
    auto functions = std::make_unique<CryptoFunctions>();
#define NV_CRYPTO(member, name) functions->member = library.function<decltype(::name)>(#name)
    NV_CRYPTO(init_crypto, OPENSSL_init_crypto);
    NV_CRYPTO(md_ctx_new, EVP_MD_CTX_new);
    NV_CRYPTO(md_ctx_free, EVP_MD_CTX_free);
    NV_CRYPTO(digest_init, EVP_DigestInit_ex);
    NV_CRYPTO(digest_update, EVP_DigestUpdate);
    NV_CRYPTO(digest_final, EVP_DigestFinal_ex);
    NV_CRYPTO(sha256, EVP_sha256);
#undef NV_CRYPTO
    // Before any other call into the library: without it, OpenSSL registers its clean-up with
    // atexit on its first use, and that clean-up frees the locks and tables that a running TLS
    // handshake still takes.
    functions->init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // Never freed: a scan or a check thread may still be using it while the process exits.
    return functions.release();
}

}  // namespace

const CryptoFunctions& crypto_functions() {
    // The static's initialisation runs once, holding back other threads until it is done;
    // when it throws, the static stays unset and the next call tries again.
    static const CryptoFunctions* const functions = open_crypto();
    return *functions;
}

void prepare_crypto() {
    crypto_functions();
}

Sha256::Sha256() : context_(crypto_functions().md_ctx_new()) {
    const CryptoFunctions& crypto = crypto_functions();
    if (!context_ ||
        !crypto.digest_init(static_cast<EVP_MD_CTX*>(context_), crypto.sha256(), nullptr)) {
        crypto.md_ctx_free(static_cast<EVP_MD_CTX*>(context_));
        throw RuntimeError("SHA-256 is unavailable");
    }
}

Sha256::~Sha256() {
    crypto_functions().md_ctx_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::update(const void* data, std::size_t size) {
    crypto_functions().digest_update(static_cast<EVP_MD_CTX*>(context_), data, size);
}

void Sha256::finish(unsigned char (&digest)[32]) {
    unsigned int length = 0;
    crypto_functions().digest_final(static_cast<EVP_MD_CTX*>(context_), digest, &length);
}

namespace {
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

std::string sha256_file(const std::filesystem::path& path, std::size_t chunk_size) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw_os_error(errno, path.string());
    Sha256 sha;
    std::vector<char> chunk(chunk_size);
    for (;;) {
        ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path.string());
        }
        if (got == 0) break;
        sha.update(chunk.data(), static_cast<std::size_t>(got));
    }
    return sha.hex_digest();
}

}  // namespace host
