// Flat shapes into solids: linear extrusions with twist and scale, revolutions, the thin slab
// of a flat shape at solid level, and the placements the extrusion modules hand down.
#include "quillmont-openscad/geometry/collector.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quillmont::openscad::solids_detail {

ScadFlatPolygon transform_flat_polygon(const ScadFlatPolygon& p, const Transform& t) {
    const auto map = [&](const Point2& q) {
        return Point2{q.x * t.x.x + q.y * t.y.x + t.origin.x,
                      q.x * t.x.y + q.y * t.y.y + t.origin.y};
    };
    ScadFlatPolygon out;
    out.outer.reserve(p.outer.size());
    for (const Point2& q : p.outer) out.outer.push_back(map(q));
    for (const auto& hole : p.holes) {
        std::vector<Point2> h;
        h.reserve(hole.size());
        for (const Point2& q : hole) h.push_back(map(q));
        out.holes.push_back(std::move(h));
    }
    return out;
}

// The slice count of a twisted or unevenly scaled extrusion without a given count: enough
// slices that no point of the profile travels further than the fragment settings allow along
// its path, and at least one slice per 120 degrees of twist.
std::uint64_t linear_slices(const std::vector<ScadFlatPolygon>& polygons, const ScadPlacement& p) {
    constexpr double kFine = 1e-6;
    const double fn = p.extrusion_fn, fa = std::max(p.extrusion_fa, 0.01),
                 fs = std::max(p.extrusion_fs, 0.01);
    const double twist = std::fabs(p.twist), height = std::fabs(p.height_or_angle);
    double r_sqr = 0, delta_sqr = 0;
    for (const ScadFlatPolygon& poly : polygons) {
        const auto visit = [&](const std::vector<Point2>& ring) {
            for (const Point2& q : ring) {
                r_sqr = std::max(r_sqr, q.x * q.x + q.y * q.y);
                const double dx = q.x - q.x * p.scale_x, dy = q.y - q.y * p.scale_y;
                delta_sqr = std::max(delta_sqr, dx * dx + dy * dy);
            }
        };
        visit(poly.outer);
        for (const auto& h : poly.holes) visit(h);
    }
    const auto count = [](double x) { return std::isnan(x) ? 1 : scad_position(std::ceil(x)); };
    const auto diagonal = [&]() -> std::uint64_t {
        if (std::sqrt(delta_sqr) < kFine || !std::isfinite(fn)) return 1;
        if (fn > 0) return std::max<std::uint64_t>(scad_position(fn), 1);
        return std::max<std::uint64_t>(count(std::sqrt(delta_sqr + height * height) / fs), 1);
    };
    if (std::isnan(p.twist)) return 2;
    if (twist == 0) return p.scale_x != p.scale_y ? diagonal() : 1;
    const std::uint64_t least = std::max<std::uint64_t>(count(twist / 120.0), 1);
    const double r = std::sqrt(r_sqr);
    const auto helix = [&](double length) -> std::uint64_t {
        if (r < kFine || !std::isfinite(fn)) return least;
        if (fn > 0) return std::max(count(twist / 360.0 * fn), least);
        return std::max(std::min(count(twist / fa), count(length / fs)), least);
    };
    const double turn = twist * kDegree;
    if (p.scale_x == 1.0 && p.scale_y == 1.0) {
        const double c = height / turn;
        return helix(turn * std::sqrt(r_sqr + c * c));
    }
    if (p.scale_x != p.scale_y) {
        const double c = height / turn;
        return std::max(diagonal(), helix(turn * std::sqrt(r_sqr + c * c)));
    }
    // Even scale: the path is a piece of an Archimedean spiral r = a theta, climbing height.
    const double s = std::fabs(p.scale_x);
    const auto spiral = [](double a, double theta) {
        return 0.5 * a * (theta * std::sqrt(1 + theta * theta) + std::asinh(theta));
    };
    double flat_length;
    if (std::fabs(s - 1) < 1e-12) {
        flat_length = r * turn;
    } else {
        const double a = r * std::fabs(1 - s) / turn;
        const double t0 = std::min(r, r * s) / a, t1 = std::max(r, r * s) / a;
        flat_length = spiral(a, t1) - spiral(a, t0);
    }
    return helix(std::sqrt(flat_length * flat_length + height * height));
}

// The segments of a revolution: fragments of the extrusion's own settings on the reach of the
// whole shape along x, a share of them for a part of a turn.
std::uint64_t revolution_segments(const std::vector<ScadFlatPolygon>& polygons,
                                  const ScadPlacement& p) {
    double x0 = 0, x1 = 0;
    for (const ScadFlatPolygon& poly : polygons) {
        for (const Point2& q : poly.outer) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
        }
    }
    ScadPlacement own = p;
    own.fragment_number = p.extrusion_fn;
    own.fragment_angle = p.extrusion_fa;
    own.fragment_size = p.extrusion_fs;
    const double turn = std::min(std::fabs(p.height_or_angle), 360.0);
    const double share = static_cast<double>(scad_fragment_count(x1 - x0, own)) * turn / 360.0;
    return std::isnan(share) ? 1 : scad_position(std::max(share, 1.0));
}

// A linear extrusion as the language builds it: each slice's profile scaled and turned
// (clockwise for a positive twist) by its share, each quad between two slices split in two
// along the diagonal the language takes (the volume depends on it).
Mesh twisted_extrusion(const ScadFlatPolygon& polygon, const ScadPlacement& p,
                       std::uint64_t slices_in) {
    Mesh m;
    const double h = p.height_or_angle;
    if (polygon.outer.size() < 3 || h == 0 || !std::isfinite(h)) return m;
    const std::uint64_t slices = std::max<std::uint64_t>(slices_in, 1);
    const double z0 = p.centre ? -h / 2 : 0.0;
    const double area = sweep_detail_area(polygon.outer);
    if (area == 0 || std::isnan(area)) return m;
    // Outer ring counter-clockwise, holes clockwise.
    std::vector<std::vector<Point2>> rings;
    std::vector<bool> positive;
    rings.push_back(polygon.outer);
    if (area < 0) std::reverse(rings.back().begin(), rings.back().end());
    positive.push_back(true);
    for (const auto& hole : polygon.holes) {
        if (hole.size() < 3) continue;
        rings.push_back(hole);
        if (sweep_detail_area(hole) > 0) std::reverse(rings.back().begin(), rings.back().end());
        positive.push_back(false);
    }
    const auto at = [&](const Point2& q, std::uint64_t j) {
        const double t = static_cast<double>(j) / static_cast<double>(slices);
        const double a = -p.twist * t * kDegree, c = std::cos(a), sn = std::sin(a);
        const double sx = 1 + (p.scale_x - 1) * t, sy = 1 + (p.scale_y - 1) * t;
        return Vec3{sx * (c * q.x - sn * q.y), sy * (sn * q.x + c * q.y), z0 + h * t};
    };
    const auto same = [](const Vec3& a, const Vec3& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    const auto facet = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        if (same(a, b) || same(b, c) || same(a, c)) return;
        const auto i = static_cast<std::uint32_t>(m.positions.size());
        m.positions.insert(m.positions.end(), {a, b, c});
        m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
    };
    for (std::uint64_t j = 0; j < slices; ++j) {
        const double rot1 = p.twist * static_cast<double>(j) / static_cast<double>(slices);
        const double rot2 = p.twist * static_cast<double>(j + 1) / static_cast<double>(slices);
        // The shorter diagonal; of two equal ones, the one that follows the turn.
        const bool lead = std::sin((rot1 - rot2) * kDegree) > 0.0;
        for (std::size_t k = 0; k < rings.size(); ++k) {
            const std::vector<Point2>& ring = rings[k];
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const Point2& a = ring[i];
                const Point2& b = ring[(i + 1) % ring.size()];
                const Vec3 prev1 = at(a, j), curr1 = at(b, j), prev2 = at(a, j + 1),
                           curr2 = at(b, j + 1);
                const auto d2 = [](const Vec3& u, const Vec3& v) {
                    return (u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y);
                };
                const double one = d2(prev1, curr2), other = d2(prev2, curr1);
                const bool tie = std::fabs(one - other) <= 1e-9 * std::max(one, other);
                const bool first = tie ? !lead : one < other;
                if (first) {
                    facet(prev1, curr1, curr2);
                    facet(prev1, curr2, prev2);
                } else {
                    facet(prev1, curr1, prev2);
                    facet(prev2, curr1, curr2);
                }
            }
        }
    }
    ScadFlatPolygon oriented;
    oriented.outer = rings[0];
    for (std::size_t k = 1; k < rings.size(); ++k) oriented.holes.push_back(rings[k]);
    const sweep::PolygonTriangles cap = sweep::triangulate_polygon_2d(oriented);
    const bool top = p.scale_x != 0 && p.scale_y != 0;
    for (const auto& [i, j, k] : cap.triangles) {
        if (i >= cap.points.size() || j >= cap.points.size() || k >= cap.points.size()) continue;
        const Point2 &a = cap.points[i], &b = cap.points[j], &c = cap.points[k];
        const bool ccw = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0;
        const Point2& b1 = ccw ? b : c;
        const Point2& c1 = ccw ? c : b;
        facet(at(a, 0), at(c1, 0), at(b1, 0));
        if (top) facet(at(a, slices), at(b1, slices), at(c1, slices));
    }
    m.normals.assign(m.positions.size(), Vec3{0, 0, 0});
    return m;
}

Solid ScadGeometryCollector::extrude_scad_flat_polygon(const ScadFlatPolygon& polygon,
                                                       const ScadPlacement& placement) {
    const ScadFlatPolygon p = transform_flat_polygon(polygon, placement.flat_transform);
    std::optional<Mesh> mesh;
    switch (placement.kind) {
        case ScadExtrusionKind::Linear: {
            const std::uint64_t slices =
                placement.slices_given ? placement.slices : linear_slices({p}, placement);
            if (slices > csg::kMaxSegments) {
                fail(fmt::format("linear_extrude: slice count {} is above the limit of {}", slices,
                                 csg::kMaxSegments));
                return std::nullopt;
            }
            mesh = twisted_extrusion(p, placement, slices);
            break;
        }
        case ScadExtrusionKind::None: {
            collected_.flat = true;
            const double t = std::max(0.002 * sweep::polygon_max_radius(p), 0.001);
            mesh = take(sweep::linear_extrude_polygon(p, t, {1, 1, 0}, 1, false), "flat shape");
            break;
        }
        case ScadExtrusionKind::Rotate: {
            const std::uint64_t n =
                placement.slices_given ? placement.slices : revolution_segments({p}, placement);
            mesh =
                take(sweep::rotate_extrude_2d(p, placement.height_or_angle, n), "rotate_extrude");
            break;
        }
    }
    if (!mesh) return std::nullopt;
    return placed(*mesh, placement, "a flat shape");
}

Solid ScadGeometryCollector::extrude_children(const ScadNode& node,
                                              const ScadPlacement& placement) {
    // The shape the children make is extruded as one outline, which their booleans on straight
    // slabs give. Booleans of the extruded pieces would cut twisted or revolved sides against
    // each other, slowly, and leave open the slivers they drop.
    ScadPlacement slab = placement;
    slab.kind = ScadExtrusionKind::Linear;
    slab.twist = 0;
    slab.scale_x = slab.scale_y = 1;
    slab.height_or_angle = 1;
    slab.centre = false;
    slab.slices = 1;
    slab.slices_given = true;
    slab.transform = Transform::identity();
    // Background children file solids of their own, to be filed once only.
    std::vector<std::size_t> filed;
    for (const ScadSolidGroup& g : groups) filed.push_back(g.parts.size());
    const Solid united = combine_scad_children(node, slab, CsgOp::Union);
    if (error || !united) return std::nullopt;
    if (auto profile = slab_profile(*united)) {
        if (profile->empty()) return std::nullopt;
        return extrude_scad_flat_shape(*profile, placement, true);
    }
    // Not a slab (a solid among the children): each piece extruded as it comes.
    groups.resize(filed.size());
    for (std::size_t i = 0; i < filed.size(); ++i) groups[i].parts.resize(filed[i]);
    return combine_scad_children(node, placement, CsgOp::Union);
}

Solid ScadGeometryCollector::extrude_scad_flat_shape(const std::vector<ScadFlatPolygon>& polygons,
                                                     const ScadPlacement& placement_in,
                                                     bool apart) {
    ScadPlacement placement = placement_in;
    if (placement.kind == ScadExtrusionKind::Linear && !placement.slices_given) {
        // One count for the whole shape, from the point furthest out.
        std::vector<ScadFlatPolygon> placed_polygons;
        for (const ScadFlatPolygon& p : polygons) {
            placed_polygons.push_back(transform_flat_polygon(p, placement.flat_transform));
        }
        placement.slices = linear_slices(placed_polygons, placement);
        placement.slices_given = true;
    } else if (placement.kind == ScadExtrusionKind::Rotate && !placement.slices_given) {
        std::vector<ScadFlatPolygon> placed_polygons;
        for (const ScadFlatPolygon& p : polygons) {
            placed_polygons.push_back(transform_flat_polygon(p, placement.flat_transform));
        }
        placement.slices = revolution_segments(placed_polygons, placement);
        placement.slices_given = true;
    }
    std::vector<PolygonSet> pieces;
    pieces.reserve(polygons.size());
    for (const ScadFlatPolygon& p : polygons) {
        Solid next = extrude_scad_flat_polygon(p, placement);
        if (next && !next->empty()) pieces.push_back(std::move(*next));
        if (error) return std::nullopt;
    }
    Solid running;
    if (!apart) {
        running = unite(std::move(pieces));
    } else if (!pieces.empty()) {
        running.emplace();
        for (PolygonSet& piece : pieces) {
            running->insert(running->end(), std::make_move_iterator(piece.begin()),
                            std::make_move_iterator(piece.end()));
        }
    }
    if (!running || running->empty()) return std::nullopt;
    return running;
}

// The placement a linear extrusion gives its children.
ScadPlacement linear_extrusion(const ScadNode& node, ScadPlacement placement) {
    placement.kind = ScadExtrusionKind::Linear;
    placement.centre = truth_arg(node, "center", std::nullopt);
    placement.height_or_angle = number_arg(node, "height", 0, 100.0);
    placement.twist = number_arg(node, "twist", std::nullopt, 0.0);
    placement.scale_x = placement.scale_y = 1.0;
    if (const ScadValue* s = arg_value(node, "scale", std::nullopt)) {
        if (s->is_number()) {
            placement.scale_x = placement.scale_y = s->as_number();
        } else if (s->is_list()) {
            placement.scale_x = item(s->as_list(), 0, 1.0);
            placement.scale_y = item(s->as_list(), 1, 1.0);
        }
    }
    placement.slices_given = false;
    // A count below one asks for the count the twist and scale would take by themselves.
    if (const auto slices = named_number(node, "slices"); slices && count_of(*slices) >= 1) {
        placement.slices = count_of(*slices);
        placement.slices_given = true;
    }
    placement.extrusion_fn = placement.fragment_number;
    placement.extrusion_fa = placement.fragment_angle;
    placement.extrusion_fs = placement.fragment_size;
    placement.flat_transform = Transform::identity();
    return placement;
}

// The placement a rotational extrusion gives its children.
ScadPlacement rotate_extrusion(const ScadNode& node, ScadPlacement placement) {
    placement.kind = ScadExtrusionKind::Rotate;
    placement.height_or_angle = number_arg(node, "angle", 0, 360.0);
    placement.extrusion_fn = placement.fragment_number;
    placement.extrusion_fa = placement.fragment_angle;
    placement.extrusion_fs = placement.fragment_size;
    placement.flat_transform = Transform::identity();
    placement.slices_given = false;
    return placement;
}

}  // namespace quillmont::openscad::solids_detail
