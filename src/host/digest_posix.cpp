// SHA-256 on Linux and macOS: OpenSSL's libcrypto, the file read with POSIX calls.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/digest.h"
#include "host/errors.h"

namespace host {

void prepare_crypto() {
    // Without this, OpenSSL registers its clean-up with atexit on its first use, and that
    // clean-up frees the locks and tables that a running TLS handshake still takes.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

Sha256::Sha256() : context_((prepare_crypto(), EVP_MD_CTX_new())) {
    if (!context_ || !EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr))
        throw RuntimeError("SHA-256 is unavailable");
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

void Sha256::finish(unsigned char (&digest)[32]) {
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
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
