// Writes a photo-like test picture as binary PPM to standard output (for cjpeg): smooth
// gradients, a few hard-edged shapes and fine grain, so the JPEG has a photo's size and detail.
// Usage: photo_ppm WIDTH HEIGHT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: photo_ppm WIDTH HEIGHT\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    std::printf("P6\n%d %d\n255\n", w, h);
    std::mt19937 random(11);
    std::normal_distribution<double> grain(0.0, 6.0);
    std::vector<unsigned char> row(std::size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double u = double(x) / w, v = double(y) / h;
            double r = 90 + 120 * u, g = 110 + 70 * std::sin(6 * v), b = 150 - 90 * v;
            if (std::hypot(u - 0.35, v - 0.4) < 0.15) r = 210, g = 180, b = 120;
            if (u > 0.6 && u < 0.85 && v > 0.55 && v < 0.8) r = 40, g = 60, b = 70;
            double n = grain(random);
            unsigned char* p = &row[std::size_t(x) * 3];
            p[0] = (unsigned char)std::clamp(r + n, 0.0, 255.0);
            p[1] = (unsigned char)std::clamp(g + n, 0.0, 255.0);
            p[2] = (unsigned char)std::clamp(b + n, 0.0, 255.0);
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}
