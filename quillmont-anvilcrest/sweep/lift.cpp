/*
 * Turns the trims of a planar face back into a profile and sweeps that profile straight along the
 * plane's normal. For a face on a plane, loop_pieces groups the trims of a loop into runs in loop
 * order, the trim_segments helpers turn the runs into segments, and the segments become the
 * outline or a hole in the plane's own coordinates. extrude_between builds the prism, and
 * append_solid gathers the later prisms into the first. The first error ends the whole call, so no
 * partial body is returned.
 */
#include "quillmont-anvilcrest/sweep/lift.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/trim_segments.hpp"

namespace quillmont::anvilcrest {
namespace {

// A run of consecutive trims: on one parameter-space curve, or points along one edge curve.
struct TrimRun {
    // When set, t0, t1 and reversed describe the run and points stays empty; otherwise points
    // holds the run, already in loop order.
    std::optional<std::uint64_t> pcurve;
    double t0 = 0.0;
    double t1 = 0.0;
    bool reversed = false;
    std::optional<std::uint64_t> edge_curve;
    std::vector<Point2> points;
};

tl::unexpected<KernelError> malformed(std::string_view text) {
    return kernel_error(KernelError::DegenerateProfile{text});
}

KernelResult<std::vector<TrimRun>> loop_pieces(const TrimmedBrep& body, const BrepLoop& loop,
                                                 const Frame& f) {
    std::vector<TrimRun> pieces;
    for (const std::uint64_t t : loop.trims) {
        if (t >= body.trims.size())
            return malformed("extrude_faces: a loop names a trim the body does not have");
        const BrepTrim& trim = body.trims[t];
        if (trim.pcurve && *trim.pcurve < body.pcurves.size() && body.pcurves[*trim.pcurve]) {
            pieces.push_back({trim.pcurve, trim.t0, trim.t1, trim.reversed != 0, std::nullopt, {}});
            continue;
        }
        if (!trim.point_list || *trim.point_list >= body.point_lists.size()) continue;
        std::vector<Point2> projected;
        for (const Vec3& p : body.point_lists[*trim.point_list]) {
            projected.push_back({dot(p - f.origin, f.x_axis), dot(p - f.origin, f.y_axis)});
        }
        // Reversal comes before merging, because a merge needs the first point here to be the last
        // point of the run before.
        if (trim.reversed != 0) std::reverse(projected.begin(), projected.end());
        // Neighbouring point trims on one edge curve become one run without the shared point: 5
        // points followed by 4 give 8. Trims without an edge curve stay apart.
        if (!pieces.empty() && !pieces.back().pcurve && pieces.back().edge_curve &&
            trim.space_curve == pieces.back().edge_curve) {
            if (projected.size() >= 2) {
                pieces.back().points.insert(pieces.back().points.end(), projected.begin() + 1,
                                            projected.end());
            }
            continue;
        }
        pieces.push_back({std::nullopt, 0.0, 0.0, false, trim.space_curve, std::move(projected)});
    }
    return pieces;
}

}  // namespace

KernelResult<TrimmedBrep> extrude_faces(const TrimmedBrep& body, double height) {
    std::optional<TrimmedBrep> result;
    for (const BrepFace& face : body.faces) {
        if (!face.surface || *face.surface >= body.surfaces.size() ||
            !body.surfaces[*face.surface]) {
            continue;
        }
        const auto* plane = std::get_if<Surface::Plane>(&body.surfaces[*face.surface]->kind);
        if (plane == nullptr) continue;
        const Frame& f = plane->frame;
        // The first loop that is kept becomes the outline and later ones its holes, so the order
        // of face.loops matters.
        std::optional<Profile> profile;
        for (const std::uint64_t l : face.loops) {
            if (l >= body.loops.size())
                return malformed("extrude_faces: a face names a loop the body does not have");
            const auto pieces = loop_pieces(body, body.loops[l], f);
            if (!pieces) return tl::unexpected(pieces.error());
            Profile loop;
            bool converted = false;
            for (const TrimRun& piece : *pieces) {
                KernelResult<SegmentRun> run = SegmentRun{};
                if (piece.pcurve) {
                    run = curve_span_segments(*body.pcurves[*piece.pcurve], piece.t0, piece.t1,
                                              piece.reversed);
                } else {
                    if (piece.points.empty()) continue;
                    run =
                        point_piece_segments(piece.points, piece.edge_curve, body.space_curves, f);
                }
                if (!run) return tl::unexpected(run.error());
                if (!converted) loop.start = run->start;
                converted = true;
                loop.segments.insert(loop.segments.end(), run->segments.begin(),
                                     run->segments.end());
            }
            if (!converted || loop.segments.empty()) continue;
            // The closing line is left out, since the extrusion closes an open loop with a
            // straight wall: a square of four lines goes on with three.
            if (const auto* last = std::get_if<LineSegment>(&loop.segments.back());
                last != nullptr && distance(last->end, loop.start) < 1e-9) {
                loop.segments.pop_back();
            }
            // Counted after the closing line is gone: a triangle has two segments left and stays,
            // a line out and back has one and is dropped.
            const bool keep = loop.segments.size() >= 2 ||
                              (loop.segments.size() == 1 &&
                               std::holds_alternative<FreeFormSegment>(loop.segments.front()));
            if (!keep) continue;
            if (!profile) {
                profile = std::move(loop);
            } else {
                profile->holes.push_back(std::move(loop));
            }
        }
        if (!profile) continue;
        // Tested once a planar profile exists, so a body without one reports that error whatever
        // the height.
        if (height == 0.0 || !std::isfinite(height)) {
            return kernel_error(
                KernelError::DegenerateSweep{"extrude: height must be nonzero and finite"});
        }
        // The prism is built upwards from the lower plane: height -5 moves the origin to -5 along
        // z and sweeps 5 back up to the face.
        Frame moved = f;
        moved.origin = f.origin + std::min(height, 0.0) * f.z_axis;
        auto prism = extrude_between(*profile, moved, {}, {0.0, 0.0, std::abs(height)});
        if (!prism) return tl::unexpected(prism.error());
        if (!result) {
            result = std::move(*prism);
        } else {
            append_solid(*result, std::move(*prism));
        }
    }
    if (!result) {
        return kernel_error(
            KernelError::DegenerateProfile{"extrude_faces: no planar face to raise"});
    }
    return std::move(*result);
}

}  // namespace quillmont::anvilcrest
