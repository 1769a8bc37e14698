#pragma once

// Symbols are hidden by default; a library marks what its public header offers with this.
#define NV_EXPORT __attribute__((visibility("default")))
