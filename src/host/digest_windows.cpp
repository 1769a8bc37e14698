// SHA-256 on Windows: the system's CNG (BCryptHashData), the file read with ReadFile.
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "host/digest.h"
#include "host/errors.h"
#include "host/windows_error.h"

namespace host {

// CNG keeps no process-wide state that the process's exit tears down before its threads end.
void prepare_crypto() {}

namespace {

// The two CNG handles behind a Sha256's context_. They start null so that a partly opened state
// can be deleted, and the hash is released before the provider it came from.
struct CngHash {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~CngHash() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

CngHash& cng(void* context) {
    return *static_cast<CngHash*>(context);
}

struct FileHandle {
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

Sha256::Sha256() : context_(new CngHash) {
    CngHash& state = cng(context_);
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&state.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(
            BCryptCreateHash(state.algorithm, &state.hash, nullptr, 0, nullptr, 0, 0))) {
        // The destructor of Sha256 does not run when its constructor throws, so the state and
        // whichever handle was opened are released here.
        delete &state;
        throw RuntimeError("SHA-256 is unavailable");
    }
}

Sha256::~Sha256() {
    delete &cng(context_);
}

void Sha256::update(const void* data, std::size_t size) {
    // CNG takes at most a ULONG of bytes per call.
    auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // Pieces of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB. A size of 0
        // makes no call.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        BCryptHashData(cng(context_).hash, const_cast<PUCHAR>(bytes), piece, 0);
        bytes += piece;
        size -= piece;
    }
}

// The hash was not created as reusable, so CNG accepts no more data for it after this call.
void Sha256::finish(unsigned char (&digest)[32]) {
    BCryptFinishHash(cng(context_).hash, digest, sizeof digest, 0);
}

std::string sha256_file(const std::filesystem::path& path, std::size_t chunk_size) {
    // Sharing only for reading makes the open fail while another process has the file open for
    // writing, and keeps new writers out until the digest is done.
    FileHandle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
        throw_windows_error(GetLastError(), utf8(path.wstring()));
    Sha256 sha;
    std::vector<char> chunk(chunk_size);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            throw_windows_error(GetLastError(), utf8(path.wstring()));
        // A successful read of zero bytes marks the end of the file; an empty file therefore gives
        // the digest of no data.
        if (got == 0) break;
        sha.update(chunk.data(), got);
    }
    return sha.hex_digest();
}

}  // namespace host
