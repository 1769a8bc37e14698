#pragma once

#include <vector>

#include "host/export.h"
#include "imaging/imaging.h"
#include "paperwit/paperwit.h"

// The platform's text recogniser over a prepared grey image. Each platform file defines it.
namespace paperwit {

struct Recognition {
    bool finished = false;      // false: cut off by the time limit, or failed inside
    std::vector<TextRow> rows;  // sorted by top, then left
};

// Errors as read_document gives them; rows are in pixels of `gray`.
// `engine`: the one this reading uses, or empty to start one here.
NV_EXPORT Recognition recognise(const imaging::Image& gray, StartedEngine engine = nullptr);

}  // namespace paperwit
