#pragma once
// Outlines of parametric profiles drawn as a sequence of corners: a sharp corner is one point,
// a filleted corner a circular arc tangent to both adjacent sides. The outline comes out open
// (its first point is not repeated) and never repeats a point twice in a row.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont::ifc {

class FilletOutline {
public:
    explicit FilletOutline(std::uint32_t fillet_segments)
        : segments_(fillet_segments > 0 ? fillet_segments : 1) {}

    void fillet_path_point(double x, double y) { fillet_path_corner(x, y, 0.0); }
    void fillet_path_corner(double x, double y, double radius);
    std::vector<Vec3> fillet_path_finish() &&;

private:
    struct Corner {
        Vec3 point;
        double radius = 0.0;
    };
    void emit(const Corner& c, const Vec3& next);
    void append(const Vec3& p);

    std::optional<Corner> pending_;
    std::optional<Corner> first_;
    std::vector<Vec3> points_;
    Vec3 previous_{0.0, 0.0, 0.0};
    std::uint32_t segments_;
};

}  // namespace quillmont::ifc
