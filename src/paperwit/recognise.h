#pragma once

#include <vector>

#include "imaging/imaging.h"
#include "paperwit/paperwit.h"

// The platform's text recogniser over a prepared grey image. Each platform file defines it.
namespace paperwit {

struct Recognition {
    bool finished = false;      // false: cut off by the time limit, or failed inside
    std::vector<TextRow> rows;  // sorted by top, then left
};

Recognition recognise(const imaging::Image& gray);

}  // namespace paperwit
