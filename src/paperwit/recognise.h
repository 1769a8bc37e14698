#pragma once

#include <functional>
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

// Errors as read_document gives them; rows are in pixels of `gray`, which is taken by value so
// that a caller who moves it in has its pixels freed once the recogniser holds its own page.
// `engine`: gives the engine this reading uses, or none (or is empty) to start one here. It is
// asked once the page is ready to be handed over, so that an engine still starting is waited
// for with nothing else left to do.
NV_EXPORT Recognition recognise(imaging::Image gray,
                                const std::function<StartedEngine()>& engine = {});

}  // namespace paperwit
