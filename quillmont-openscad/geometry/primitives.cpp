// The primitives: cube, sphere, cylinder, polyhedron and the flat square, circle, polygon
// and text.
#include "quillmont-openscad/geometry/collector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-text/text_polygons.hpp"

namespace quillmont::openscad::solids_detail {

// The outline points of one text: each costs its share of the slab booleans, the outline
// read back and the weld of the solid, some 25 microseconds in all; a page of text has fewer.
constexpr std::uint64_t kScadMaxTextPoints = 200'000;

// Zero and negative sizes pass this test, so cube, sphere and cylinder check for them on their own
// afterwards. The text returned is a literal that the callers set after the arguments they print,
// and nullptr means no objection.
const char* unmeshable(double a, double b, double c) {
    for (const double x : {a, b, c}) {
        if (!std::isfinite(x)) return "a size that is not a finite number";
    }
    // A second loop, so that a value that is not finite is named first wherever it stands: (1e200,
    // NaN, 1) is reported as not finite, not as too large.
    for (const double x : {a, b, c}) {
        if (std::fabs(x) > kScadLargestSize) return "a size past 1e+150, too large to mesh";
    }
    return nullptr;
}

// The sphere of the language: rings at the middles of equal steps from pole to pole, no
// points at the poles, flat caps on the first and last ring.
tl::expected<Mesh, csg::CsgError> ring_sphere(double r, std::uint64_t fragments) {
    // Tested before a point is made, as the mesh grows with the square of the count: n points on
    // each of about n / 2 rings.
    if (fragments > csg::kMaxSegments) {
        return tl::unexpected(csg::CsgError{fmt::format("segment count {} is above the limit of {}",
                                                        fragments, csg::kMaxSegments)});
    }
    // Fewer than three fragments are raised to three, and the ring count rounds up. Five fragments
    // give three rings, at 30, 90 and 150 degrees from the pole, and so 15 points.
    const std::uint64_t n = std::max<std::uint64_t>(fragments, 3);
    const std::uint64_t rings = (n + 1) / 2;
    Mesh m;
    for (std::uint64_t i = 0; i < rings; ++i) {
        // The half step keeps sin(phi) above zero, so no ring shrinks to a point. It also means
        // the solid stops short of r along z: with two rings the angles are 45 and 135 degrees and
        // the top cap lies at about 0.707 r.
        const double phi = M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(rings);
        const double rr = r * std::sin(phi), z = r * std::cos(phi);
        for (std::uint64_t j = 0; j < n; ++j) {
            const double t = 2 * M_PI * static_cast<double>(j) / static_cast<double>(n);
            m.positions.push_back({rr * std::cos(t), rr * std::sin(t), z});
        }
    }
    const auto at = [&](std::uint64_t ring, std::uint64_t j) {
        // The remainder closes the seam: column n is column 0 again, so the last quads share its
        // points instead of needing a doubled column.
        return static_cast<std::uint32_t>(ring * n + j % n);
    };
    const auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        m.indices.insert(m.indices.end(), {a, b, c});
    };
    // Each cap is a fan of n - 2 triangles from its ring's first point. The last two corners swap
    // on the bottom cap, so that it faces down while the top one faces up.
    for (std::uint64_t j = 1; j + 1 < n; ++j) {
        triangle(at(0, 0), at(0, j), at(0, j + 1));
        triangle(at(rings - 1, 0), at(rings - 1, j + 1), at(rings - 1, j));
    }
    for (std::uint64_t i = 0; i + 1 < rings; ++i) {
        for (std::uint64_t j = 0; j < n; ++j) {
            // Each quad between two rings is split along one diagonal, both halves
            // counter-clockwise seen from outside, as the caps are. Five fragments give 6 cap
            // triangles and 20 here, a closed surface; turning one of the groups alone would leave
            // neighbouring faces disagreeing on which side is out.
            triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    m.normals.assign(m.positions.size(), Vec3{0, 0, 0});
    return m;
}

// The diameter is looked for first and wins when both are given: d = 10 with r = 3 yields 5. An r
// that is missing or no number yields 1, not a failure.
double scad_radius_arg(const ScadNode& node, std::optional<std::size_t> position) {
    if (const auto d = named_number(node, "d")) return *d * 0.5;
    if (const ScadValue* r = arg_value(node, "r", position); r && r->is_number()) {
        return r->as_number();
    }
    return 1.0;
}

// Half the diameter argument when it is named and a number, else the radius argument when it
// is a number; none otherwise.
std::optional<double> scad_optional_radius_arg(const ScadNode& node, std::string_view radius_name,
                                               std::string_view diameter_name,
                                               std::size_t position) {
    if (const auto d = named_number(node, diameter_name)) return *d * 0.5;
    if (const ScadValue* v = arg_value(node, radius_name, position); v && v->is_number()) {
        return v->as_number();
    }
    return std::nullopt;
}

std::optional<ScadFlatPolygon> ScadGeometryCollector::circle(const ScadNode& node,
                                                             const ScadPlacement& p) {
    const double r = scad_radius_arg(node, 0);
    // The fragment count depends on the radius and on the settings the placement carries, so p
    // must be the placement that apply_specials has already gone over for this node.
    return take(sweep::circle_polygon(r, scad_fragment_count(r, p)), "circle");
}

ScadFlatShape ScadGeometryCollector::text_shape(const ScadNode& node, const ScadPlacement& p) {
    // Null stands for a missing argument and for one of another type alike; the callers below then
    // leave the option at its default.
    const auto text_arg = [&](std::string_view name, std::size_t k) -> const std::string* {
        const ScadValue* v = arg_value(node, name, k);
        return v && v->is_string() ? &v->as_string() : nullptr;
    };
    const std::string* text = text_arg("text", 0);
    std::vector<text::TextPolygon> glyphs;
    if (text) {
        text::TextOptions o;
        o.size = number_arg(node, "size", 1, 10.0);
        if (const char* bad = unmeshable(o.size)) {
            add_scad_warning(fmt::format("text(size = {}): {}", format_scad_number(o.size), bad));
            return std::nullopt;
        }
        if (const std::string* f = text_arg("font", 2)) o.font = *f;
        if (const std::string* h = text_arg("halign", 3)) o.halign = *h;
        if (const std::string* v = text_arg("valign", 4)) o.valign = *v;
        o.spacing = number_arg(node, "spacing", 5, 1.0);
        if (const std::string* d = text_arg("direction", 6)) o.direction = *d;
        // OpenSCAD cuts each curved piece of a glyph into floor(f / 8) + 1 straight ones, f the
        // fragments of a circle of the text's size; the outline cuts floor(fragments / 8).
        const std::uint64_t f = std::min<std::uint64_t>(scad_fragment_count(o.size, p), 1u << 20);
        // The argument is chosen so that the outline's own division gives the language's count: f
        // = 30 passes 32, which is cut into 4 pieces, the same as floor(30 / 8) + 1; f = 5 passes
        // 8 and gives one piece.
        glyphs = text::outline_text_named_font(*text, o, 8 * (f / 8 + 1));
    }
    if (glyphs.empty()) {
        add_scad_warning("text (no font could be read)");
        return std::nullopt;
    }
    // Holes count as well as outer rings. From here on text is not null, since glyphs is filled
    // only when there is a text and the empty case has returned.
    std::uint64_t points = 0;
    for (const text::TextPolygon& g : glyphs) {
        points += g.outer.size();
        for (const auto& hole : g.holes) points += hole.size();
    }
    // A text over the limit is refused whole; no part of its glyphs is kept.
    if (points > kScadMaxTextPoints) {
        add_scad_warning(fmt::format(
            "text of {} characters: its outline has {} points, more than the {} a text may have",
            scad_char_count(*text), points, kScadMaxTextPoints));
        return std::nullopt;
    }
    std::vector<ScadFlatPolygon> out;
    out.reserve(glyphs.size());
    for (text::TextPolygon& g : glyphs) {
        out.push_back(ScadFlatPolygon{std::move(g.outer), std::move(g.holes)});
    }
    return out;
}

ScadFlatPolygon scad_square_polygon(const ScadNode& node) {
    const ScadValue* v = arg_value(node, "size", 0);
    double w = 1, h = 1;
    if (v && v->is_number()) {
        w = h = v->as_number();
    } else if (v && v->is_list()) {
        w = item(v->as_list(), 0, 1.0);
        h = item(v->as_list(), 1, 1.0);
    }
    ScadFlatPolygon p = sweep::rectangle_polygon(w, h);
    if (truth_arg(node, "center", 1)) {
        // Centring moves the finished corners by half the size: a 4 by 2 square then runs from
        // (-2, -1) to (2, 1).
        for (Point2& q : p.outer) q = {q.x - w / 2, q.y - h / 2};
    }
    return p;
}

std::vector<std::uint64_t> index_list(const ScadValue& v) {
    std::vector<std::uint64_t> out;
    for (const ScadValue& i : scad_value_items(v, 100000)) {
        // Entries that are not numbers are dropped and the later ones close up: [0, "a", 2]
        // becomes 0, 2.
        if (i.is_number()) out.push_back(count_of(i.as_number()));
    }
    return out;
}

// The points at the path's indices, in its order; an index past the points is skipped.
std::vector<Point2> scad_polygon_path_points(const std::vector<std::uint64_t>& path,
                                             const std::vector<Point2>& points) {
    std::vector<Point2> ring;
    for (const std::uint64_t i : path) {
        if (i < points.size()) ring.push_back(points[i]);
    }
    return ring;
}

ScadFlatPolygon scad_polygon_from_args(const ScadNode& node) {
    std::vector<Point2> points;
    if (const ScadValue* v = arg_value(node, "points", 0)) {
        for (const ScadValue& p : scad_value_items(*v, 100000)) {
            if (p.is_list()) {
                points.push_back({item(p.as_list(), 0, 0.0), item(p.as_list(), 1, 0.0)});
            } else {
                // A malformed point becomes the origin instead of being dropped, because the paths
                // name points by position and a missing one would shift all after it.
                points.push_back({0, 0});
            }
        }
    }
    std::vector<std::vector<std::uint64_t>> paths;
    if (const ScadValue* v = arg_value(node, "paths", 1)) {
        for (const ScadValue& path : scad_value_items(*v, 100000))
            paths.push_back(index_list(path));
    }
    ScadFlatPolygon out;
    // Without paths the points themselves, in the order given, are the outer ring. Only here may
    // they be moved out; with paths, each ring copies from the same list, the first path as the
    // outer ring and the others as holes.
    if (paths.empty()) {
        out.outer = std::move(points);
        return out;
    }
    out.outer = scad_polygon_path_points(paths[0], points);
    for (std::size_t i = 1; i < paths.size(); ++i)
        out.holes.push_back(scad_polygon_path_points(paths[i], points));
    return out;
}

// Names other than square and circle are read as a polygon, so the caller has to sort the names
// first, as build_scad_primitive does. Only the circle can come back without a value.
std::optional<ScadFlatPolygon> ScadGeometryCollector::flat_primitive(const ScadNode& node,
                                                                     const ScadPlacement& p) {
    if (node.name == "square") return scad_square_polygon(node);
    if (node.name == "circle") return circle(node, p);
    return scad_polygon_from_args(node);
}

Solid ScadGeometryCollector::cube(const ScadNode& node, const ScadPlacement& placement) {
    const ScadValue* v = arg_value(node, "size", 0);
    Vec3 s{1, 1, 1};
    if (v && v->is_number()) {
        s = {v->as_number(), v->as_number(), v->as_number()};
    } else if (v && v->is_list()) {
        s = vector_arg(v, 1.0);
    }
    if (const char* bad = unmeshable(s.x, s.y, s.z)) {
        add_scad_warning(fmt::format("cube([{}, {}, {}]): {}", format_scad_number(s.x),
                                     format_scad_number(s.y), format_scad_number(s.z), bad));
        // An empty set and not nullopt: unite then still hands combine_scad_children an operand,
        // so an empty cube keeps its place as the base of a difference or as a member of an
        // intersection.
        return PolygonSet{};
    }
    // A box without volume has no inside: as a boolean operand it would only cut faces.
    if (!(s.x > 0 && s.y > 0 && s.z > 0)) return PolygonSet{};
    csg::CsgPlacement box;
    // The shift belongs to the box's own frame and so comes before the placement's transform: a 10
    // by 4 by 2 box starts at (-5, -2, -1), and a rotation around it turns it about its middle.
    if (truth_arg(node, "center", 1)) box.origin = {-s.x / 2, -s.y / 2, -s.z / 2};
    return placed(csg::csg_box(box, s.x, s.y, s.z), placement, node.name);
}

Solid ScadGeometryCollector::sphere(const ScadNode& node, const ScadPlacement& placement) {
    const double r = scad_radius_arg(node, 0);
    if (const char* bad = unmeshable(r)) {
        add_scad_warning(fmt::format("sphere(r = {}): {}", format_scad_number(r), bad));
        return PolygonSet{};
    }
    // A radius of zero or less is an empty solid without a warning; NaN never gets this far, as
    // unmeshable has caught it.
    if (!(r > 0)) return PolygonSet{};
    auto mesh = take(ring_sphere(r, scad_fragment_count(r, placement)), "sphere");
    // Reached when ring_sphere refuses the fragment count. This is a failure, unlike the empty
    // solids above.
    if (!mesh) return std::nullopt;
    return placed(*mesh, placement, node.name);
}

Solid ScadGeometryCollector::cylinder(const ScadNode& node, const ScadPlacement& placement) {
    const double h = number_arg(node, "h", 0, 1.0);
    // The plain radius has no position, since the second and third places belong to r1 and r2. It
    // only fills in for an end not given: r = 4 with r2 = 0 makes a cone, and cylinder(10, 3) has
    // radius 3 below and the default 1 on top.
    const double r = scad_radius_arg(node, std::nullopt);
    const double r1 = scad_optional_radius_arg(node, "r1", "d1", 1).value_or(r);
    const double r2 = scad_optional_radius_arg(node, "r2", "d2", 2).value_or(r);
    if (const char* bad = unmeshable(h, r1, r2)) {
        add_scad_warning(fmt::format("cylinder(h = {}, r1 = {}, r2 = {}): {}",
                                     format_scad_number(h), format_scad_number(r1),
                                     format_scad_number(r2), bad));
        return PolygonSet{};
    }
    // One radius may be zero, which gives a cone, but not both, and neither may be negative.
    if (!(h > 0) || !(r1 >= 0 && r2 >= 0) || !(r1 > 0 || r2 > 0)) return PolygonSet{};
    csg::CsgPlacement frame;
    if (truth_arg(node, "center", 3)) frame.origin = {0, 0, -h / 2};
    // The wider end sets the fragment count for both, so r1 = 1 with r2 = 10 is divided as a
    // circle of radius 10.
    const double rmax = std::isnan(r1) ? r2 : (std::isnan(r2) ? r1 : std::max(r1, r2));
    auto mesh =
        take(csg::csg_frustum(frame, h, r1, r2, scad_fragment_count(rmax, placement)), "cylinder");
    if (!mesh) return std::nullopt;
    return placed(*mesh, placement, node.name);
}

Solid ScadGeometryCollector::polyhedron(const ScadNode& node, const ScadPlacement& placement) {
    std::vector<Vec3> points;
    if (const ScadValue* v = arg_value(node, "points", 0)) {
        for (const ScadValue& p : scad_value_items(*v, 100000)) {
            points.push_back(vector_arg(&p, 0.0));
            // The entry keeps its place in the list, as the faces refer to points by index.
            if (!p.is_list()) points.back() = {0, 0, 0};
        }
    }
    const ScadValue* f = arg_value(node, "faces", std::nullopt);
    // The first spelling found is used: faces by name, then the second position, and triangles
    // only when both are absent.
    if (!f) f = arg_value(node, "", 1);
    if (!f) f = arg_value(node, "triangles", std::nullopt);
    std::vector<std::vector<std::uint64_t>> faces;
    if (f) {
        for (const ScadValue& face : scad_value_items(*f, 100000)) {
            faces.push_back(index_list(face));
            for (const std::uint64_t i : faces.back()) {
                // The check only warns and leaves the face in the list unchanged. One warning is
                // enough for each face: with 8 points, [0, 9, 12] reports 9 and stops.
                if (i < points.size()) continue;
                add_scad_warning(fmt::format(
                    "a polyhedron face naming point {}, past its {} points", i, points.size()));
                break;
            }
        }
    }
    // Faces are written clockwise seen from outside.
    PolygonSet polygons = csg::polyhedron_polygons(points, faces, false);
    // Only a face of three or more indices could have had area, so a polyhedron without such faces
    // stays quiet. The warning has to be given here, because placed warns only about faces that
    // vanish under its transform and would receive none.
    if (polygons.empty() && std::any_of(faces.begin(), faces.end(),
                                        [](const auto& face) { return face.size() >= 3; })) {
        add_scad_warning("polyhedron: its faces came out without area");
        return polygons;
    }
    return placed(std::move(polygons), placement, node.name);
}

}  // namespace quillmont::openscad::solids_detail
