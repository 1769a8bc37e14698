#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/export.h"

namespace host {

// SHA-256 fed in pieces; hex_digest() gives 64 lower-case hexadecimal digits and may be called
// once. ImportError when the system's crypto library is missing.
class NV_EXPORT Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    std::string hex_digest();

  private:
    void finish(unsigned char (&digest)[32]);  // the system's digest, once
    void* context_;
};

NV_EXPORT std::string sha256_hex(std::string_view bytes);

// Opens the system's crypto library, where it is opened on first use, and sets it up to stay
// in place until the process has gone: a thread still running when the process exits (a
// release check in its TLS handshake) must not find the library's state freed under it by an
// exit-time clean-up. Runs before anything else in the process uses the library (the digest
// calls it, and the HTTPS client before it opens its own library); later calls do nothing.
// ImportError when the library is missing.
NV_EXPORT void prepare_crypto();

// The digest of a file read in chunks of chunk_size bytes; OSError kinds when it cannot be read.
NV_EXPORT std::string sha256_file(const std::filesystem::path& path,
                                  std::size_t chunk_size = 1 << 20);

}  // namespace host
