#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/export.h"

namespace host {

// SHA-256 fed in pieces; hex_digest() gives 64 lower-case hexadecimal digits and may be called
// once.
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

// Sets up the system's crypto library to stay in place until the process has gone: a thread
// still running when the process exits (a release check in its TLS handshake) must not find
// the library's state freed under it by an exit-time clean-up. Runs before anything else in
// the process uses the library (the digest and the HTTPS client both call it); later calls do
// nothing.
NV_EXPORT void prepare_crypto();

// The digest of a file read in chunks of chunk_size bytes; OSError kinds when it cannot be read.
NV_EXPORT std::string sha256_file(const std::filesystem::path& path,
                                  std::size_t chunk_size = 1 << 20);

}  // namespace host
