/*
 * Edits a clone in place: surfaces go first and leave a flip mark per slot, which the faces then
 * read, before point lists, space curves and trim ends are mapped. The first error returns early
 * and drops the half-mapped clone.
 */
#include "quillmont-brep/brep_transform.hpp"

#include "quillmont-brep/geometry_transform.hpp"

namespace quillmont {

tl::expected<TrimmedBrep, std::string> transform_brep(const TrimmedBrep& body,
                                                      const Transform& t) {
    if (!transform_is_finite_invertible(t)) {
        return tl::make_unexpected("cannot place a body by a transform that is not finite and "
                                   "invertible: " +
                                   to_string(t));
    }
    TrimmedBrep copy = trimmed_brep_clone(body);
    const bool mirror = transform_mirrors(t);

    // Kept per surface slot because several faces can share one; an empty slot stays 0, so its
    // faces keep their flag.
    std::vector<std::uint8_t> flipped(copy.surfaces.size(), 0);
    for (std::size_t i = 0; i < copy.surfaces.size(); ++i) {
        auto& slot = copy.surfaces[i];
        if (!slot) continue;
        auto mapped = transform_surface(std::move(*slot), t, mirror);
        if (!mapped) return tl::make_unexpected(std::move(mapped.error()));
        slot = std::move(mapped->surface);
        flipped[i] = mapped->flipped;
    }
    for (BrepFace& face : copy.faces) {
        if (face.surface && *face.surface < flipped.size() && flipped[*face.surface]) {
            face.reversed = face.reversed ? 0 : 1;
        }
    }
    for (auto& list : copy.point_lists) {
        for (Vec3& p : list) p = transform_as_point(t, p);
    }
    for (Curve& curve : copy.space_curves) {
        auto mapped = transform_curve(std::move(curve), t);
        if (!mapped) return tl::make_unexpected(std::move(mapped.error()));
        curve = std::move(*mapped);
    }
    for (auto& [trim, ends] : copy.trim_ends) {
        ends = {transform_as_point(t, ends.first), transform_as_point(t, ends.second)};
    }
    // The cloned box still describes the unplaced body, and brep_characteristic_size returns a
    // usable box's extent before looking at geometry: a body 10 long scaled by 2 would still
    // measure 10.
    copy.bounds.reset();
    return copy;
}

}  // namespace quillmont
