#include "paperwit/mac_rows.h"
#include "paperwit/recognise.h"
#include "paperwit/vision_recogniser.h"

// On macOS the system's own recogniser reads the page; the language data is not needed there.
namespace paperwit {

Recognition recognise(const imaging::Image& gray) {
    VisionRecogniser recogniser;
    return {true, mac_rows(gray, recogniser)};
}

}  // namespace paperwit
