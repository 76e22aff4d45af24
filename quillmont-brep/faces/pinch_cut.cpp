/*
 * Cuts a face at the pinch stations that a scan finds along v and along u, then separates slits,
 * handing back a list of smaller pieces. The uv box and the 3D extent of the outer ring drive the
 * scan, whose stations are sorted and thinned before use. Rows are cut first and columns then cut
 * each resulting strip; a cut that cannot be made leaves its input whole instead of failing the
 * face. Slits are split last, on whatever pieces the earlier cuts gave, and pieces that vanish
 * there are added to the caller's count.
 */
#include "quillmont-brep/faces/face_mesher_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-brep/faces/face_estimate.hpp"
#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/faces/side_split.hpp"
#include "quillmont-brep/faces/slits.hpp"
#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont-brep/fill/filler_texture.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/fill/normal_agreement.hpp"
#include "quillmont-brep/fill/pole_repair.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont-platform/memory.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace face_mesher_detail {

// Pinch stations sorted and thinned to one per 1e-6 of the scanned range.
std::vector<double> thin_pinches(std::vector<double> xs, double lo, double hi) {
    if (xs.size() <= 1) return xs;
    std::sort(xs.begin(), xs.end());
    std::vector<double> out;
    for (const double x : xs) {
        // The gap is measured from the last station kept, not the last one seen, so a chain of
        // close stations cannot vanish altogether. Over the range 0 to 10 the tolerance is 1e-5:
        // of 3, 3.000005 and 3.00002 the second goes and the third stays.
        if (!out.empty() && std::fabs(x - out.back()) <= 1e-6 * (hi - lo)) continue;
        out.push_back(x);
    }
    return out;
}

// The face cut at its pinch stations into pieces.
std::vector<FacePiece> face_pieces(const FaceSurface& surface, const FacePiece& rings,
                                   std::uint64_t face, const WeldedPoints& welded,
                                   std::uint64_t& dropped) {
    const FillerBox box = ring_box(rings.outer);
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (std::size_t k = 0; k < rings.outer.size(); ++k) {
        // The ring's own 3D points are preferred; the surface is evaluated just for indices that
        // outer_points does not reach.
        const Vec3 p = k < rings.outer_points.size()
                           ? rings.outer_points[k]
                           : surface.point(rings.outer[k].x, rings.outer[k].y);
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // With no outer point the extents are still at their infinities and size would be minus
    // infinity; zero makes the test below skip the scan.
    if (rings.outer.empty()) size = 0.0;
    std::vector<double> rows, columns;
    if (size > 0.0 && std::isfinite(size) && !surface.is_plane()) {
        const auto [uk, vk] = surface.interior_knots();
        // Rows are stations in v, so the scan's first parameter t goes to v and s runs across in
        // u; the columns call swaps the two, along with the box sides and the knots.
        rows = pinch_scan(box.vmin, box.vmax, box.umin, box.umax, vk, size,
                          [&](double t, double s) { return surface.point(s, t); });
        columns = pinch_scan(box.umin, box.umax, box.vmin, box.vmax, uk, size,
                             [&](double t, double s) { return surface.point(t, s); });
        rows = thin_pinches(std::move(rows), box.vmin, box.vmax);
        columns = thin_pinches(std::move(columns), box.umin, box.umax);
    }
    const bool traced = meshdbg_face_selected();
    if (traced) {
        meshdbg_write(fmt::format(
            "[meshdbg face {}] pinches: box u {:.6f}..{:.6f} v {:.6f}..{:.6f}, size {}; rows (v) "
            "{}, columns (u) {}",
            face, box.umin, box.umax, box.vmin, box.vmax, fmt_debug(size), fmt_debug_list(rows),
            fmt_debug_list(columns)));
    }
    std::vector<FacePiece> pieces;
    if (!rows.empty() || !columns.empty()) {
        auto strips = split_face_strips(surface, rings, true, rows);
        if (!strips) {
            if (traced) {
                meshdbg_write(fmt::format(
                    "[meshdbg face {}] pinches: the row cut is not clean (a ring crosses it "
                    "other than twice, or a hole straddles it) -- meshed whole",
                    face));
            }
            pieces.push_back(rings);
        } else if (!columns.empty()) {
            for (FacePiece& strip : *strips) {
                auto cut = split_face_strips(surface, strip, false, columns);
                if (!cut) {
                    // A strip whose column cut fails is kept as the row cut left it, while its
                    // neighbours may still be divided.
                    pieces.push_back(std::move(strip));
                } else {
                    for (FacePiece& p : *cut) pieces.push_back(std::move(p));
                }
            }
        } else {
            pieces = std::move(*strips);
        }
    } else {
        pieces.push_back(rings);
    }
    // Slits cut apart; a piece whose cut rings all turn against it leaves nothing.
    {
        const WeldClosure per = periodicity(surface);
        std::vector<FacePiece> split;
        for (FacePiece& p : pieces) {
            std::vector<FacePiece> got = split_piece_at_slits(std::move(p), per, welded);
            // The count is added to and never reset here, so the caller has to start it.
            if (got.empty()) ++dropped;
            for (FacePiece& g : got) split.push_back(std::move(g));
        }
        pieces = std::move(split);
    }
    if (traced) {
        std::vector<std::uint64_t> sizes;
        for (const FacePiece& p : pieces) sizes.push_back(p.outer.size());
        meshdbg_write(fmt::format("[meshdbg face {}] pieces: {} (outer sizes {})", face,
                                  pieces.size(), fmt_debug_list(sizes)));
    }
    return pieces;
}

}  // namespace face_mesher_detail

}  // namespace quillmont
