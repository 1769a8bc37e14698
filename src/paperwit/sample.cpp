#include <array>
#include <string_view>

#include "paperwit/paperwit.h"

// The self-test's insurance document, drawn in memory so that no sample file is shipped. Its
// drawing is fixed, so the reading it must give is fixed too.
namespace paperwit {
namespace {

constexpr int WIDTH = 860, HEIGHT = 370;
constexpr int LEFT = 34, FIRST_TOP = 20, LINE_STEP = 54;
constexpr std::string_view FONT = "DejaVu Sans";  // Debian's fonts-dejavu-core
constexpr int FONT_PIXELS = 27;
constexpr std::array<std::string_view, 6> LINES = {
    "SAMPLE INSURANCE DOCUMENT",    "Insurer: North Valley Example Mutual",
    "Policy number: TEST-33881234", "Effective date: 01/01/2027",
    "Expiration date: 01/01/2028",  "Deductible: $1,000",
};

}  // namespace

imaging::Image sample_document() {
    imaging::Image image = imaging::Image::solid(WIDTH, HEIGHT, {255, 255, 255});
    for (std::size_t i = 0; i < LINES.size(); ++i)
        image =
            imaging::draw_text(image, LEFT, FIRST_TOP + LINE_STEP * static_cast<int>(i),
                               std::string(LINES[i]), std::string(FONT), FONT_PIXELS, {0, 0, 0});
    return imaging::in_memory(image);
}

}  // namespace paperwit
