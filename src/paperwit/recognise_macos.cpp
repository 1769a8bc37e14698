#include "paperwit/mac_rows.h"
#include "paperwit/recognise.h"
#include "paperwit/vision_recogniser.h"

// On macOS the system's own recogniser reads the page; the language data is not needed there.
namespace paperwit {

// Vision starts with each request; there is nothing to start ahead.
class RecognitionEngine {};

StartedEngine start_engine() {
    return nullptr;
}

Recognition recognise(imaging::Image gray, const std::function<StartedEngine()>&) {
    VisionRecogniser recogniser;
    return {true, mac_rows(gray, recogniser)};
}

}  // namespace paperwit
