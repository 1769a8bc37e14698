#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

// A rectangle in integer pixels: left and top inclusive, right and bottom exclusive. Boxes of
// images, crops, recognised text, displays and work areas all use it.
namespace imaging {

struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PixelBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PixelBox& b) {
    return out << "(" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << ")";
}

}  // namespace imaging

template <>
struct std::hash<imaging::PixelBox> {
    std::size_t operator()(const imaging::PixelBox& b) const noexcept {
        std::size_t h = std::hash<int>()(b.left);
        for (int v : {b.top, b.right, b.bottom}) h = h * 1000003u ^ std::hash<int>()(v);
        return h;
    }
};
