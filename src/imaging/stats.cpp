/*
 * Measures each band of an image as 8-bit levels: mean, deviation, extremes and median. One
 * libvips statistics table gives all but the median, which is read from a histogram per band. The
 * work runs inside detail::computed, so a tile that fails meanwhile raises ImageError.
 */
#include <cmath>

#include "imaging/vips_guard.h"

namespace imaging {

using vips::VImage;

BandStats band_stats(const Image& image) {
    const VImage& in = detail::checked(image);
    return detail::computed([&] {
        // Held in memory because the table and every band's histogram read these pixels again.
        VImage uchar = detail::as_uchar(in).copy_memory();
        // One row per band after the first (all bands): min, max, sum, sum of squares, mean,
        // deviation, and the extremes' positions.
        VImage table = uchar.stats();
        int bands = uchar.bands();
        double count = double(uchar.width()) * uchar.height();
        BandStats out;
        for (int b = 0; b < bands; ++b) {
            auto at = [&](int column) { return table.getpoint(column, b + 1)[0]; };
            double mean = at(2) / count;
            // Rounding can take a flat band's difference just below zero, where the square root
            // would be NaN.
            double variance = std::max(0.0, at(3) / count - mean * mean);
            out.mean.push_back(mean);
            out.stddev.push_back(std::sqrt(variance));
            out.minimum.push_back(int(at(0)));
            out.maximum.push_back(int(at(1)));

            VImage histogram = uchar.extract_band(b).hist_find();
            std::size_t size = 0;
            auto* counts = static_cast<unsigned int*>(histogram.write_to_memory(&size));
            double seen = 0.0;
            int median = 255;
            for (int level = 0; level < 256; ++level) {
                seen += counts[level];
                // Strictly more than half, so an even split takes the upper level: 10, 10, 20, 20
                // gives 20.
                if (seen > count / 2.0) {
                    median = level;
                    break;
                }
            }
            g_free(counts);
            out.median.push_back(median);
        }
        return out;
    });
}

}  // namespace imaging
