/*
 * Turns each loop of a face into a closed polygon with a curve and, where possible, a (u, v) for
 * every corner, and hands the polygons to the builder. carry_face reads the loops through
 * loop_polygon and then calls add_polygon_face, which swaps the solid's curve ids for the
 * builder's. All reading comes first, so an unreadable loop stops the face before the builder
 * changes. The curve map is the state that lives on from one face to the next.
 */
#include "quillmont-anvilcrest/foundation/carry_face.hpp"

#include <algorithm>
#include <cmath>

namespace quillmont::anvilcrest {
namespace {

// One trim's share of a loop, turned to run the loop's way; `uv`, when present, matches `points`
// one for one.
struct Piece {
    std::optional<std::uint64_t> curve;
    std::vector<Vec3> points;
    std::optional<std::vector<Point2>> uv;
};

// Spreads the points over the parameter line by their share of the chord length. Points at lengths
// 0, 1 and 4 with t0 = 0 and t1 = 2 get t = 0, 0.5 and 2. It has to see the points in stored
// order, before loop_polygon reverses them, because t0 belongs to the first stored point. When all
// points coincide the total is 0 and each gets t0.
std::optional<std::vector<Point2>> trim_uv(const TrimmedBrep& solid, const BrepTrim& trim,
                                           const std::vector<Vec3>& points) {
    if (!trim.pcurve || *trim.pcurve >= solid.pcurves.size() || points.size() < 2) {
        return std::nullopt;
    }
    const auto& pcurve = solid.pcurves[*trim.pcurve];
    if (!pcurve) return std::nullopt;
    const auto* line = std::get_if<Curve::Line>(&pcurve->kind);
    if (line == nullptr) return std::nullopt;
    std::vector<double> s(points.size(), 0.0);
    for (std::size_t k = 1; k < points.size(); ++k)
        s[k] = s[k - 1] + distance(points[k], points[k - 1]);
    const double total = s.back();
    std::vector<Point2> uv;
    uv.reserve(points.size());
    for (const double sk : s) {
        const double f = total > 0.0 ? sk / total : 0.0;
        const double t = trim.t0 + f * (trim.t1 - trim.t0);
        uv.push_back({line->start.x + t * (line->end.x - line->start.x),
                      line->start.y + t * (line->end.y - line->start.y)});
    }
    return uv;
}

// The scale for the closeness test in loop_polygon. NaN coordinates are passed over; two points at
// the origin give 0, and a distance of 0 still passes.
double largest_coordinate(const Vec3& a, const Vec3& b) {
    double m = 0.0;
    for (const double v : {a.x, a.y, a.z, b.x, b.y, b.z}) {
        if (!std::isnan(v)) m = std::max(m, std::abs(v));
    }
    return m;
}

}  // namespace

std::optional<LoopPolygon> loop_polygon(const TrimmedBrep& solid, std::uint64_t loop) {
    if (loop >= solid.loops.size()) return std::nullopt;
    std::vector<Piece> pieces;
    bool all_uv = true;
    for (const std::uint64_t t : solid.loops[loop].trims) {
        if (t >= solid.trims.size()) return std::nullopt;
        const BrepTrim& trim = solid.trims[t];
        if (!trim.point_list || *trim.point_list >= solid.point_lists.size()) return std::nullopt;
        Piece piece{trim.space_curve, solid.point_lists[*trim.point_list], std::nullopt};
        piece.uv = trim_uv(solid, trim, piece.points);
        if (trim.reversed != 0) {
            std::reverse(piece.points.begin(), piece.points.end());
            if (piece.uv) std::reverse(piece.uv->begin(), piece.uv->end());
        }
        // A trim of fewer than two points has no side to give. It is skipped before the flag is
        // updated, because trim_uv returns nothing for it and the whole loop would lose its
        // parameters.
        if (piece.points.size() < 2) continue;
        all_uv = all_uv && piece.uv.has_value();
        pieces.push_back(std::move(piece));
    }
    LoopPolygon polygon;
    if (all_uv) polygon.uv.emplace();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const Vec3& next_first = pieces[(i + 1) % pieces.size()].points.front();
        const Vec3& last = piece.points.back();
        // A last point that meets the next piece's first, within 1e-10 for coordinates near 100,
        // is left out so that each corner appears once. Three joined two-point trims give three
        // corners; one closed trim of five points gives four, being its own next piece. Where
        // pieces do not meet, the point stays and the gap becomes a side with this piece's curve.
        const bool drop_last =
            distance(last, next_first) <= 1e-12 * largest_coordinate(last, next_first);
        const std::size_t keep = drop_last ? piece.points.size() - 1 : piece.points.size();
        for (std::size_t k = 0; k < keep; ++k) {
            polygon.points.push_back(piece.points[k]);
            polygon.curves.push_back(piece.curve);
            if (polygon.uv) polygon.uv->push_back((*piece.uv)[k]);
        }
    }
    if (polygon.points.size() < 3) return std::nullopt;
    return polygon;
}

// `polygons` must hold at least one loop. Its curve ids are rewritten from the solid's to the
// builder's, so the same polygons must not be passed in again.
std::optional<std::uint64_t> add_polygon_face(SolidBuilder& builder, const TrimmedBrep& solid,
                                              const Surface& surface,
                                              std::vector<LoopPolygon>& polygons, bool reversed,
                                              CurveMap& curves) {
    for (const LoopPolygon& polygon : polygons) {
        for (const auto& c : polygon.curves) {
            if (c && !curves.contains(*c) && *c >= solid.space_curves.size()) return std::nullopt;
        }
    }
    // Curves are copied only once every loop has been read, so a refused face adds nothing.
    for (LoopPolygon& polygon : polygons) {
        for (auto& c : polygon.curves) {
            if (!c) continue;
            if (const auto it = curves.find(*c); it != curves.end()) {
                c = it->second;
                continue;
            }
            const std::uint64_t copied = builder.add_curve(solid.space_curves[*c]);
            curves.emplace(*c, copied);
            c = copied;
        }
    }
    // Parameters go to the builder for all loops or for none: one loop without them sends the
    // whole face down the plain path.
    const bool with_uv = std::all_of(polygons.begin(), polygons.end(),
                                     [](const LoopPolygon& p) { return p.uv.has_value(); });
    if (with_uv) {
        std::vector<ParamLoop> holes;
        for (std::size_t i = 1; i < polygons.size(); ++i) {
            holes.push_back({polygons[i].points, polygons[i].curves, *polygons[i].uv});
        }
        return builder.face_with_curves_and_params(
            surface, {polygons[0].points, polygons[0].curves, *polygons[0].uv}, holes, reversed);
    }
    std::vector<std::vector<Vec3>> holes;
    std::vector<CurveSlots> hole_curves;
    for (std::size_t i = 1; i < polygons.size(); ++i) {
        holes.push_back(polygons[i].points);
        hole_curves.push_back(polygons[i].curves);
    }
    return builder.add_face(surface, polygons[0].points, polygons[0].curves, holes, hole_curves,
                            reversed);
}

// `reversed` goes to the builder as given; no orientation is read from the face itself.
bool carry_face(SolidBuilder& builder, const TrimmedBrep& solid, std::uint64_t face, bool reversed,
                CurveMap& curves) {
    if (face >= solid.faces.size()) return false;
    const BrepFace& f = solid.faces[face];
    if (!f.surface || *f.surface >= solid.surfaces.size() || !solid.surfaces[*f.surface]) {
        return false;
    }
    if (f.loops.empty()) return false;
    std::vector<LoopPolygon> polygons;
    polygons.reserve(f.loops.size());
    for (const std::uint64_t l : f.loops) {
        auto polygon = loop_polygon(solid, l);
        if (!polygon) return false;
        polygons.push_back(std::move(*polygon));
    }
    return add_polygon_face(builder, solid, *solid.surfaces[*f.surface], polygons, reversed, curves)
        .has_value();
}

}  // namespace quillmont::anvilcrest
