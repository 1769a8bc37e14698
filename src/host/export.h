#pragma once

// Symbols are hidden by default; a library marks what its public header offers with this. On
// Windows a DLL exports only what is marked, and the users of a marked name link it through the
// DLL's import library.
#ifdef _WIN32
#define NV_EXPORT __declspec(dllexport)
#else
#define NV_EXPORT __attribute__((visibility("default")))
#endif
