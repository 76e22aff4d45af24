#pragma once
// What the push-pulls of a turned face (cylinder, cone) and of a round one (sphere, torus)
// share: the group of faces flush with the pushed face on its surface, their outline points,
// the tolerances at the model's scale and the error form.

#include <cstdint>
#include <string>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"

namespace quillmont::anvilcrest::flush::offset_detail {

// A line, or a NURBS curve of degree 1.
bool straight_curve(const Curve& c);

class PushedGroup {
protected:
    PushedGroup(const TrimmedBrep& solid, std::uint64_t face, double distance,
                std::vector<FaceOutline> outlines, double scale, const FaceGeom& geom);

    static tl::unexpected<KernelError> error(std::string text);

    // The pushed face's group, marked per face, and the group's outline points in group order.
    void collect_group();

    // Whether some outline point of face f passes `touches`.
    template <class Touches>
    bool face_touching(std::uint64_t f, const Touches& touches) const {
        for (const OutlineLoop& l : outlines_[f].loops) {
            for (const Vec3& p : l.points) {
                if (touches(p)) return true;
            }
        }
        return false;
    }

    // Whether the loops of plane face f, as moved, cross or fail to nest.
    bool plane_face_tangles(std::uint64_t f, const Frame& frame) const;

    const TrimmedBrep& solid_;
    std::uint64_t face_;
    double distance_;
    std::vector<FaceOutline> outlines_;
    double tol_, touch_, fine_;
    FaceGeom geom_;
    std::vector<std::uint64_t> group_;
    std::vector<bool> in_group_;
    std::vector<Vec3> group_points_;
    TrimmedBrep copy_;
};

}  // namespace quillmont::anvilcrest::flush::offset_detail
