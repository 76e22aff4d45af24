/*
 * Holds the set-up and checks that the push-pulls of curved faces inherit: outlines are taken over
 * at construction, collect_group then fills the group state, and plane_face_tangles tests a face's
 * loops once a push has moved their points.
 */
#include "quillmont-anvilcrest/offset/pushed_group.hpp"

#include <utility>

#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"

namespace quillmont::anvilcrest::flush::offset_detail {

bool straight_curve(const Curve& c) {
    if (std::holds_alternative<Curve::Line>(c.kind)) return true;
    const auto* n = std::get_if<Curve::Nurbs>(&c.kind);
    return n != nullptr && n->curve.degree == 1;
}

// The three tolerances grow with the model: at a scale of 100, tol_ is 1e-4, fine_ 1e-5 and touch_
// 1e-7. The solid is held by reference and must outlive the object.
PushedGroup::PushedGroup(const TrimmedBrep& solid, std::uint64_t face, double distance,
                         std::vector<FaceOutline> outlines, double scale, const FaceGeom& geom)
    : solid_(solid),
      face_(face),
      distance_(distance),
      outlines_(std::move(outlines)),
      tol_(1e-6 * scale),
      touch_(1e-9 * scale),
      fine_(1e-7 * scale),
      geom_(geom) {}

tl::unexpected<KernelError> PushedGroup::error(std::string text) {
    return tl::unexpected(push_pull_error(std::move(text)));
}

// Meant to run once per object, since group_points_ is appended to and not cleared first.
void PushedGroup::collect_group() {
    group_ = curved_face_group(solid_, outlines_, face_, geom_, tol_, touch_);
    in_group_.assign(solid_.faces.size(), false);
    for (const std::uint64_t g : group_) {
        in_group_[g] = true;
        for (const OutlineLoop& l : outlines_[g].loops) {
            group_points_.insert(group_points_.end(), l.points.begin(), l.points.end());
        }
    }
}

bool PushedGroup::plane_face_tangles(std::uint64_t f, const Frame& frame) const {
    std::vector<std::vector<Vec3>> loops;
    for (const OutlineLoop& l : outlines_[f].loops) loops.push_back(l.points);
    return plane_loops_tangle(loops, frame.origin, frame.x_axis, frame.y_axis, touch_);
}

}  // namespace quillmont::anvilcrest::flush::offset_detail
