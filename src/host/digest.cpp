/*
 * Turns a finished SHA-256 digest into text, each byte giving two digits with the high half first,
 * so 0x0f becomes "0f".
 */
#include "host/digest.h"

namespace host {

std::string Sha256::hex_digest() {
    unsigned char digest[32];
    finish(digest);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.hex_digest();
}

}  // namespace host
