#pragma once
// A sweep path: a start point and straight pieces and circular arcs, each beginning where the
// one before it ends. An arc turns the current point about the line through its centre along
// its axis (right-handed, the axis need not be of unit length) by its angle in radians.

#include <variant>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct SweepLine {
    Vec3 end;
};
struct SweepArc {
    Vec3 centre;
    Vec3 axis;
    double angle = 0.0;
};
using SweepPiece = std::variant<SweepLine, SweepArc>;

struct SweepPath {
    std::vector<SweepPiece> pieces;
    Vec3 start;
};

// v turned about the unit direction k by the angle (Rodrigues).
Vec3 rotate_vector(const Vec3& k, double angle, const Vec3& v);

}  // namespace quillmont::anvilcrest
