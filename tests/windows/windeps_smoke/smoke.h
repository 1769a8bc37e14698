#pragma once

#include <filesystem>

#include "win_support.h"

// Where the smoke test finds what its build copied beside it.
namespace smoke {

inline std::filesystem::path here() {
    return std::filesystem::path(wintest::program_folder());
}
inline std::filesystem::path data(const char* name) {
    return here() / "windeps_data" / name;
}

}  // namespace smoke
