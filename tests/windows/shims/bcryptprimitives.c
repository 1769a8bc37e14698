// Test-only stand-in for Windows' bcryptprimitives.dll, which Wine 8 does not have: the
// libvips DLL imports ProcessPrng from it. Never shipped; Windows has the real one.
#include <windows.h>
#include <bcrypt.h>

__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
    // BCryptGenRandom takes at most a ULONG's worth of bytes per call.
    while (size > 0) {
        const ULONG chunk = size > 0x40000000u ? 0x40000000u : (ULONG)size;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return FALSE;
        data += chunk;
        size -= chunk;
    }
    return TRUE;
}
