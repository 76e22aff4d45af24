#include "quillmont-openscad/geometry/solids.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-anvilcrest/text/text_outline.hpp"
#include "quillmont-csg/primitives.hpp"
#include "quillmont/convex_hull.hpp"

namespace quillmont::openscad {

namespace solids_detail {

using csg::CsgOp;
using csg::PolygonSet;
using Solid = std::optional<PolygonSet>;

constexpr double kDegree = 0.017453292519943295;

struct ColourState {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
    bool background = false;
};

struct Colour {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
};

struct Group {
    std::string name;
    std::vector<PolygonSet> parts;
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
    bool background = false;
    bool flat = false;
};

// The first colour and alpha reached inside the solid being built, and its flatness.
struct Collected {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    bool alpha_set = false;
    float alpha = 1.0f;
    bool flat = false;
};

const ScadArgValue* module_arg(const ScadNode& node, std::string_view name,
                               std::optional<std::size_t> k) {
    for (const ScadArgValue& a : node.arguments) {
        if (a.name && *a.name == name) return &a;
    }
    if (!k) return nullptr;
    std::size_t i = 0;
    for (const ScadArgValue& a : node.arguments) {
        if (a.name) continue;
        if (i++ == *k) return &a;
    }
    return nullptr;
}

const ScadValue* arg_value(const ScadNode& node, std::string_view name,
                           std::optional<std::size_t> k) {
    const ScadArgValue* a = module_arg(node, name, k);
    return a ? &a->value : nullptr;
}

double number_arg(const ScadNode& node, std::string_view name, std::optional<std::size_t> k,
                  double fallback) {
    const ScadValue* v = arg_value(node, name, k);
    return v && v->is_number() ? v->as_number() : fallback;
}

std::optional<double> named_number(const ScadNode& node, std::string_view name) {
    const ScadValue* v = arg_value(node, name, std::nullopt);
    return v ? v->number_or_none() : std::nullopt;
}

bool truth_arg(const ScadNode& node, std::string_view name, std::optional<std::size_t> k) {
    const ScadValue* v = arg_value(node, name, k);
    return v && scad_value_truthy(*v);
}

double item(const ScadList& l, std::size_t i, double fallback) {
    return i < l.size() && l[i].is_number() ? l[i].as_number() : fallback;
}

Vec3 vector_arg(const ScadValue* v, double fallback) {
    if (!v || !v->is_list()) return {fallback, fallback, fallback};
    const ScadList& l = v->as_list();
    return {item(l, 0, fallback), item(l, 1, fallback), item(l, 2, fallback)};
}

std::uint64_t count_of(double x) {
    return scad_position(x);
}

ScadPlacement apply_specials(const ScadNode& node, ScadPlacement p) {
    if (node.fn) p.fragment_number = *node.fn;
    if (node.fa) p.fragment_angle = *node.fa;
    if (node.fs) p.fragment_size = *node.fs;
    for (const ScadArgValue& a : node.arguments) {
        if (!a.name || !a.value.is_number()) continue;
        if (*a.name == "$fn") p.fragment_number = a.value.as_number();
        if (*a.name == "$fa") p.fragment_angle = a.value.as_number();
        if (*a.name == "$fs") p.fragment_size = a.value.as_number();
    }
    return p;
}

Transform axis_angle_rotation(const Vec3& axis, double angle) {
    const double l = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(l > 1e-30)) return Transform::identity();
    const double x = axis.x / l, y = axis.y / l, z = axis.z / l;
    const double t = angle * kDegree, c = std::cos(t), s = std::sin(t), k = 1 - c;
    Transform r;
    r.x = {c + k * x * x, k * x * y + s * z, k * x * z - s * y};
    r.y = {k * x * y - s * z, c + k * y * y, k * y * z + s * x};
    r.z = {k * x * z + s * y, k * y * z - s * x, c + k * z * z};
    return r;
}

Transform rotation_matrix(const ScadNode& node) {
    const ScadValue* a = arg_value(node, "a", 0);
    const double angle = a && a->is_number() ? a->as_number() : 0.0;
    const ScadValue* v = arg_value(node, "v", 1);
    if (v && v->is_list()) {
        const Vec3 axis = vector_arg(v, 0.0);
        if (std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) > 1e-12) {
            return axis_angle_rotation(axis, angle);
        }
    }
    if (a && a->is_list()) {
        const Vec3 r = vector_arg(a, 0.0);
        const Transform rx = axis_angle_rotation({1, 0, 0}, r.x);
        const Transform ry = axis_angle_rotation({0, 1, 0}, r.y);
        const Transform rz = axis_angle_rotation({0, 0, 1}, r.z);
        return compose_transforms(rz, compose_transforms(ry, rx));
    }
    return axis_angle_rotation({0, 0, 1}, angle);
}

Transform transform_matrix(const ScadNode& node) {
    const std::string& name = node.name;
    if (name == "translate") return Transform::translation(vector_arg(arg_value(node, "v", 0), 0));
    if (name == "scale") {
        const ScadValue* v = arg_value(node, "v", 0);
        Vec3 s{1, 1, 1};
        if (v && v->is_number()) {
            s = {v->as_number(), v->as_number(), v->as_number()};
        } else if (v && v->is_list()) {
            s = vector_arg(v, 1.0);
        }
        Transform t;
        t.x = {s.x, 0, 0};
        t.y = {0, s.y, 0};
        t.z = {0, 0, s.z};
        return t;
    }
    if (name == "mirror") {
        const Vec3 v = vector_arg(arg_value(node, "v", 0), 0.0);
        const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (!(l > 1e-30)) return Transform::identity();
        const double x = v.x / l, y = v.y / l, z = v.z / l;
        Transform t;
        t.x = {1 - 2 * x * x, -2 * x * y, -2 * x * z};
        t.y = {-2 * x * y, 1 - 2 * y * y, -2 * y * z};
        t.z = {-2 * x * z, -2 * y * z, 1 - 2 * z * z};
        return t;
    }
    if (name == "rotate") return rotation_matrix(node);
    // multmatrix
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    if (const ScadValue* v = arg_value(node, "m", 0); v && v->is_list()) {
        const ScadList& rows = v->as_list();
        for (std::size_t i = 0; i < 3 && i < rows.size(); ++i) {
            if (!rows[i].is_list()) continue;
            const ScadList& row = rows[i].as_list();
            for (std::size_t j = 0; j < 4 && j < row.size(); ++j) {
                if (row[j].is_number()) m[i][j] = row[j].as_number();
            }
        }
    }
    Transform t;
    t.x = {m[0][0], m[1][0], m[2][0]};
    t.y = {m[0][1], m[1][1], m[2][1]};
    t.z = {m[0][2], m[1][2], m[2][2]};
    t.origin = {m[0][3], m[1][3], m[2][3]};
    return t;
}

bool is_transform(const std::string& n) {
    return n == "translate" || n == "rotate" || n == "scale" || n == "mirror" || n == "multmatrix";
}

// The module names whose empty result empties an intersection or a difference's base. An
// empty group() is passed over, like a name that gives no geometry (warned already).
bool makes_geometry(const std::string& n) {
    static const std::unordered_set<std::string> kNames = {
        "cube",         "sphere",     "cylinder", "polyhedron", "square",         "circle",
        "polygon",      "offset",     "resize",   "text",       "union",          "render",
        "intersection", "difference", "hull",     "color",      "linear_extrude", "rotate_extrude"};
    return is_transform(n) || kNames.contains(n);
}

struct NamedColour {
    std::string_view name;
    float r, g, b;
};
constexpr NamedColour kColours[] = {
    {"red", 1, 0, 0},
    {"blue", 0, 0, 1},
    {"cyan", 0, 1, 1},
    {"gray", 0.5f, 0.5f, 0.5f},
    {"grey", 0.5f, 0.5f, 0.5f},
    {"pink", 1, 0.75f, 0.8f},
    {"gold", 1, 0.84f, 0},
    {"green", 0, 0.5f, 0},
    {"white", 1, 1, 1},
    {"black", 0, 0, 0},
    {"brown", 0.65f, 0.16f, 0.16f},
    {"yellow", 1, 1, 0},
    {"orange", 1, 0.65f, 0},
    {"purple", 0.5f, 0, 0.5f},
    {"silver", 0.75f, 0.75f, 0.75f},
    {"magenta", 1, 0, 1},
};

Colour parse_colour(const ScadNode& node) {
    Colour k;
    k.alpha = static_cast<float>(number_arg(node, "alpha", 1, 1.0));
    const ScadValue* c = arg_value(node, "c", 0);
    if (c && c->is_string()) {
        std::string lower = c->as_string();
        for (char& ch : lower) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        for (const NamedColour& n : kColours) {
            if (n.name == lower) {
                k.colour_set = true;
                k.r = n.r;
                k.g = n.g;
                k.b = n.b;
            }
        }
    } else if (c && c->is_list()) {
        const ScadList& l = c->as_list();
        k.colour_set = true;
        k.r = static_cast<float>(item(l, 0, 1.0));
        k.g = static_cast<float>(item(l, 1, 1.0));
        k.b = static_cast<float>(item(l, 2, 1.0));
        if (l.size() >= 4 && l[3].is_number()) k.alpha = static_cast<float>(l[3].as_number());
    }
    return k;
}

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

class Geometry {
public:
    Geometry(const ScadGeometryOptions& o) : work_{o.boolean_work, false}, cancel_(o.cancel) {}

    std::vector<ScadSolid> solids;
    std::vector<std::string> warnings;
    std::optional<std::string> error;
    std::vector<Group> groups;

    void collect(const ScadNode& node, const ScadPlacement& placement_in, ColourState state);
    Solid primitive(const ScadNode& node, const ScadPlacement& placement_in);

    void warn(const std::string& text) {
        if (warning_set_.insert(text).second) warnings.push_back(text);
    }
    void fail(std::string text) {
        if (!error) error = std::move(text);
    }
    bool stopped() {
        if (!error && cancel_ && cancel_->load(std::memory_order_relaxed) != 0) fail("cancelled");
        return error.has_value();
    }
    Solid boolean(PolygonSet a, PolygonSet b, CsgOp op) {
        if (stopped()) return std::nullopt;
        auto r = csg::csg_boolean_within(std::move(a), std::move(b), op, work_);
        if (!r) {
            fail("the booleans need more work than a read may spend");
            return std::nullopt;
        }
        return r;
    }

private:
    Solid combine(const ScadNode& node, const ScadPlacement& placement, CsgOp op);
    Solid hull(const ScadNode& node, const ScadPlacement& placement);
    ScadFlatShape flat_shape(const ScadNode& node, const ScadPlacement& placement_in);
    Solid extrude_polygon(const ScadFlatPolygon& polygon, const ScadPlacement& placement);
    Solid extrude_shape(const std::vector<ScadFlatPolygon>& polygons,
                        const ScadPlacement& placement);
    Solid placed(const Mesh& mesh, const ScadPlacement& placement, std::string_view name) {
        PolygonSet out = csg::mesh_to_polygons(csg::transform_mesh(mesh, placement.transform));
        if (out.empty() && !mesh.indices.empty()) {
            // Triangles without a plane: points too far out, or all on one line.
            warn(std::string(name) + ": its faces came out without area");
        }
        return out;
    }
    template <class T, class E>
    std::optional<T> take(tl::expected<T, E> r, std::string_view what) {
        if (!r) {
            fail(fmt::format("{}: {}", what, r.error().message));
            return std::nullopt;
        }
        return std::move(*r);
    }
    std::optional<ScadFlatPolygon> circle(const ScadNode& node, const ScadPlacement& p);
    ScadFlatShape text_shape(const ScadNode& node, const ScadPlacement& p);
    std::optional<ScadFlatPolygon> flat_primitive(const ScadNode& node, const ScadPlacement& p);

    csg::CsgWork work_;
    const std::atomic<std::uint8_t>* cancel_;
    std::unordered_set<std::string> warning_set_;
    ColourState inherited_;
    Collected collected_;
};

// Sizes past this make coordinates whose squares overflow: the mesh of such a solid comes
// out empty.
constexpr double kScadLargestSize = 1e150;

// Why sizes give no mesh, or none when they can.
const char* unmeshable(double a, double b = 0, double c = 0) {
    for (const double x : {a, b, c}) {
        if (!std::isfinite(x)) return "a size that is not a finite number";
    }
    for (const double x : {a, b, c}) {
        if (std::fabs(x) > kScadLargestSize) return "a size past 1e+150, too large to mesh";
    }
    return nullptr;
}

// The sphere of the language: rings at the middles of equal steps from pole to pole, no
// points at the poles, flat caps on the first and last ring.
tl::expected<Mesh, csg::CsgError> ring_sphere(double r, std::uint64_t fragments) {
    if (fragments > csg::kMaxSegments) {
        return tl::unexpected(csg::CsgError{fmt::format("segment count {} is above the limit of {}",
                                                        fragments, csg::kMaxSegments)});
    }
    const std::uint64_t n = std::max<std::uint64_t>(fragments, 3);
    const std::uint64_t rings = (n + 1) / 2;
    Mesh m;
    for (std::uint64_t i = 0; i < rings; ++i) {
        const double phi = M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(rings);
        const double rr = r * std::sin(phi), z = r * std::cos(phi);
        for (std::uint64_t j = 0; j < n; ++j) {
            const double t = 2 * M_PI * static_cast<double>(j) / static_cast<double>(n);
            m.positions.push_back({rr * std::cos(t), rr * std::sin(t), z});
        }
    }
    const auto at = [&](std::uint64_t ring, std::uint64_t j) {
        return static_cast<std::uint32_t>(ring * n + j % n);
    };
    const auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        m.indices.insert(m.indices.end(), {a, b, c});
    };
    for (std::uint64_t j = 1; j + 1 < n; ++j) {
        triangle(at(0, 0), at(0, j), at(0, j + 1));
        triangle(at(rings - 1, 0), at(rings - 1, j + 1), at(rings - 1, j));
    }
    for (std::uint64_t i = 0; i + 1 < rings; ++i) {
        for (std::uint64_t j = 0; j < n; ++j) {
            triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    m.normals.assign(m.positions.size(), Vec3{0, 0, 0});
    return m;
}

double radius_arg(const ScadNode& node, std::optional<std::size_t> position) {
    if (const auto d = named_number(node, "d")) return *d * 0.5;
    if (const ScadValue* r = arg_value(node, "r", position); r && r->is_number()) {
        return r->as_number();
    }
    return 1.0;
}

std::optional<ScadFlatPolygon> Geometry::circle(const ScadNode& node, const ScadPlacement& p) {
    const double r = radius_arg(node, 0);
    return take(sweep::circle_polygon(r, scad_fragment_count(r, p)), "circle");
}

ScadFlatShape Geometry::text_shape(const ScadNode& node, const ScadPlacement& p) {
    const auto text_arg = [&](std::string_view name, std::size_t k) -> const std::string* {
        const ScadValue* v = arg_value(node, name, k);
        return v && v->is_string() ? &v->as_string() : nullptr;
    };
    const std::string* text = text_arg("text", 0);
    std::vector<anvilcrest::TextPolygon> glyphs;
    if (text) {
        anvilcrest::TextOptions o;
        o.size = number_arg(node, "size", 1, 10.0);
        if (const std::string* f = text_arg("font", 2)) o.font = *f;
        if (const std::string* h = text_arg("halign", 3)) o.halign = *h;
        if (const std::string* v = text_arg("valign", 4)) o.valign = *v;
        o.spacing = number_arg(node, "spacing", 5, 1.0);
        if (const std::string* d = text_arg("direction", 6)) o.direction = *d;
        glyphs = anvilcrest::outline_text_polygons(*text, o, scad_fragment_count(o.size, p));
    }
    if (glyphs.empty()) {
        warn("text (no font could be read)");
        return std::nullopt;
    }
    std::vector<ScadFlatPolygon> out;
    out.reserve(glyphs.size());
    for (anvilcrest::TextPolygon& g : glyphs) {
        out.push_back(ScadFlatPolygon{std::move(g.outer), std::move(g.holes)});
    }
    return out;
}

ScadFlatPolygon square_polygon(const ScadNode& node) {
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
        for (Point2& q : p.outer) q = {q.x - w / 2, q.y - h / 2};
    }
    return p;
}

std::vector<std::uint64_t> index_list(const ScadValue& v) {
    std::vector<std::uint64_t> out;
    for (const ScadValue& i : scad_value_items(v, 100000)) {
        if (i.is_number()) out.push_back(count_of(i.as_number()));
    }
    return out;
}

ScadFlatPolygon polygon_from_args(const ScadNode& node) {
    std::vector<Point2> points;
    if (const ScadValue* v = arg_value(node, "points", 0)) {
        for (const ScadValue& p : scad_value_items(*v, 100000)) {
            if (p.is_list()) {
                points.push_back({item(p.as_list(), 0, 0.0), item(p.as_list(), 1, 0.0)});
            } else {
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
    if (paths.empty()) {
        out.outer = std::move(points);
        return out;
    }
    const auto ring = [&](const std::vector<std::uint64_t>& path) {
        std::vector<Point2> r;
        for (const std::uint64_t i : path) {
            if (i < points.size()) r.push_back(points[i]);
        }
        return r;
    };
    out.outer = ring(paths[0]);
    for (std::size_t i = 1; i < paths.size(); ++i) out.holes.push_back(ring(paths[i]));
    return out;
}

std::optional<ScadFlatPolygon> Geometry::flat_primitive(const ScadNode& node,
                                                        const ScadPlacement& p) {
    if (node.name == "square") return square_polygon(node);
    if (node.name == "circle") return circle(node, p);
    return polygon_from_args(node);
}

Solid Geometry::extrude_polygon(const ScadFlatPolygon& polygon, const ScadPlacement& placement) {
    const ScadFlatPolygon p = transform_flat_polygon(polygon, placement.flat_transform);
    std::optional<Mesh> mesh;
    switch (placement.kind) {
        case ScadExtrusionKind::Linear:
            mesh = take(sweep::linear_extrude_polygon(
                            p, placement.height_or_angle,
                            {placement.scale_x, placement.scale_y, placement.twist},
                            placement.slices, placement.centre),
                        "linear_extrude");
            break;
        case ScadExtrusionKind::None: {
            collected_.flat = true;
            const double t = std::max(0.002 * sweep::polygon_max_radius(p), 0.001);
            mesh = take(sweep::linear_extrude_polygon(p, t, {1, 1, 0}, 1, false), "flat shape");
            break;
        }
        case ScadExtrusionKind::Rotate: {
            const std::uint64_t n = scad_fragment_count(sweep::polygon_max_radius(p), placement);
            mesh =
                take(sweep::rotate_extrude_2d(p, placement.height_or_angle, n), "rotate_extrude");
            break;
        }
    }
    if (!mesh) return std::nullopt;
    return placed(*mesh, placement, "a flat shape");
}

Solid Geometry::extrude_shape(const std::vector<ScadFlatPolygon>& polygons,
                              const ScadPlacement& placement) {
    Solid running;
    for (const ScadFlatPolygon& p : polygons) {
        Solid next = extrude_polygon(p, placement);
        if (!next) continue;
        if (!running) {
            running = std::move(next);
        } else {
            running = boolean(std::move(*running), std::move(*next), CsgOp::Union);
        }
    }
    if (!running || running->empty()) return std::nullopt;
    return running;
}

std::string offset_failure_text(const ScadNode& node) {
    if (node.children.empty()) return " with nothing under it";
    if (node.children.size() == 1) {
        return " of " + node.children[0].name + ", which is not a flat shape";
    }
    return fmt::format(" of {} shapes at once", node.children.size());
}

ScadFlatShape Geometry::flat_shape(const ScadNode& node, const ScadPlacement& placement_in) {
    if (stopped()) return std::nullopt;
    const ScadPlacement placement = apply_specials(node, placement_in);
    const std::string& n = node.name;
    if (n == "square" || n == "circle" || n == "polygon") {
        auto p = flat_primitive(node, placement);
        if (!p) return std::nullopt;
        return std::vector<ScadFlatPolygon>{std::move(*p)};
    }
    if (n == "text") return text_shape(node, placement);
    const bool passes = n == "union" || n == "group" || n == "render";
    if (!(passes || is_transform(n) || n == "offset" || n == "resize")) return std::nullopt;
    if (node.children.size() != 1) return std::nullopt;
    ScadFlatShape child = flat_shape(node.children[0], placement);
    if (!child || passes) return child;
    if (is_transform(n)) {
        const Transform m = transform_matrix(node);
        for (ScadFlatPolygon& p : *child) p = transform_flat_polygon(p, m);
        return child;
    }
    if (n == "offset") {
        double distance = 1.0;
        sweep::OffsetStyle style;
        if (const ScadValue* r = arg_value(node, "r", 0); r && r->is_number()) {
            distance = r->as_number();
            style = sweep::OffsetStyle::round(
                std::fabs(distance) < 1e-6 ? 3
                                           : scad_fragment_count(std::fabs(distance), placement));
        } else if (const auto delta = named_number(node, "delta")) {
            distance = *delta;
            style = truth_arg(node, "chamfer", std::nullopt) ? sweep::OffsetStyle::bevel()
                                                             : sweep::OffsetStyle::mitre(2.0);
        } else {
            style = sweep::OffsetStyle::round(scad_fragment_count(1.0, placement));
        }
        std::vector<ScadFlatPolygon> kept;
        for (const ScadFlatPolygon& p : *child) {
            auto o = take(sweep::offset_polygon_2d(p, distance, style), "offset");
            if (!o) return std::nullopt;
            if (o->outer.size() > 2) kept.push_back(std::move(*o));
        }
        if (kept.empty()) return std::nullopt;
        return kept;
    }
    // resize
    const ScadValue* v = arg_value(node, "newsize", 0);
    double w = 0, h = 0;
    if (v && v->is_list()) {
        w = item(v->as_list(), 0, 0.0);
        h = item(v->as_list(), 1, 0.0);
    }
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const ScadFlatPolygon& p : *child) {
        for (const Point2& q : p.outer) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
    }
    const double ex = x1 - x0, ey = y1 - y0;
    const double sx = (w <= 0 || !(ex > 1e-12)) ? 1.0 : w / ex;
    const double sy = (h <= 0 || !(ey > 1e-12)) ? 1.0 : h / ey;
    Transform t;
    t.x = {sx, 0, 0};
    t.y = {0, sy, 0};
    for (ScadFlatPolygon& p : *child) p = transform_flat_polygon(p, t);
    return child;
}

Solid Geometry::combine(const ScadNode& node, const ScadPlacement& placement, CsgOp op) {
    Solid running;
    bool based = false;  // an operand has been taken (a difference's first one is its base)
    const std::vector<ScadNode>& children = node.children;
    for (std::size_t i = 0; i < children.size();) {
        // One operand: the nodes that one statement of the child list made, united.
        Solid operand;
        bool modelled = false;  // a node of the operand names a module that makes geometry
        const std::uint64_t run = children[i].statement_run;
        for (; i < children.size() && children[i].statement_run == run; ++i) {
            if (stopped()) return std::nullopt;
            const ScadNode& child = children[i];
            if (std::find(child.modifiers.begin(), child.modifiers.end(),
                          ScadModifier::Background) != child.modifiers.end()) {
                // Filed as a solid of its own; the solid being built keeps its colour readings.
                const Collected saved = collected_;
                const ColourState inherited = inherited_;
                collect(child, placement, inherited_);
                collected_ = saved;
                inherited_ = inherited;
                continue;
            }
            modelled = modelled || makes_geometry(child.name);
            Solid g = primitive(child, placement);
            if (!g) continue;
            operand =
                operand ? boolean(std::move(*operand), std::move(*g), CsgOp::Union) : std::move(g);
        }
        if (!operand) {
            // Intersecting with nothing, or cutting from nothing, leaves nothing.
            if (modelled && (op == CsgOp::Intersection || (op == CsgOp::Difference && !based))) {
                return std::nullopt;
            }
            continue;
        }
        based = true;
        running =
            running ? boolean(std::move(*running), std::move(*operand), op) : std::move(operand);
    }
    return running;
}

Solid Geometry::hull(const ScadNode& node, const ScadPlacement& placement) {
    std::vector<Vec3> points;
    for (const ScadNode& child : node.children) {
        Solid g = primitive(child, placement);
        if (!g) continue;
        for (const csg::CsgPolygon& p : *g) {
            points.insert(points.end(), p.points.begin(), p.points.end());
        }
    }
    const Mesh h = convex_hull_3d(points);
    if (h.indices.empty()) return std::nullopt;
    return csg::mesh_to_polygons(h);
}

Solid Geometry::primitive(const ScadNode& node, const ScadPlacement& placement_in) {
    if (stopped()) return std::nullopt;
    ScadPlacement placement = apply_specials(node, placement_in);
    const std::string& n = node.name;
    if (n == "cube") {
        const ScadValue* v = arg_value(node, "size", 0);
        Vec3 s{1, 1, 1};
        if (v && v->is_number()) {
            s = {v->as_number(), v->as_number(), v->as_number()};
        } else if (v && v->is_list()) {
            s = vector_arg(v, 1.0);
        }
        if (const char* bad = unmeshable(s.x, s.y, s.z)) {
            warn(fmt::format("cube([{}, {}, {}]): {}", format_scad_number(s.x),
                             format_scad_number(s.y), format_scad_number(s.z), bad));
            return PolygonSet{};
        }
        // A box without volume has no inside: as a boolean operand it would only cut faces.
        if (!(s.x > 0 && s.y > 0 && s.z > 0)) return PolygonSet{};
        csg::CsgPlacement box;
        if (truth_arg(node, "center", 1)) box.origin = {-s.x / 2, -s.y / 2, -s.z / 2};
        return placed(csg::csg_box(box, s.x, s.y, s.z), placement, n);
    }
    if (n == "sphere") {
        const double r = radius_arg(node, 0);
        if (const char* bad = unmeshable(r)) {
            warn(fmt::format("sphere(r = {}): {}", format_scad_number(r), bad));
            return PolygonSet{};
        }
        if (!(r > 0)) return PolygonSet{};
        auto mesh = take(ring_sphere(r, scad_fragment_count(r, placement)), "sphere");
        if (!mesh) return std::nullopt;
        return placed(*mesh, placement, n);
    }
    if (n == "cylinder") {
        const double h = number_arg(node, "h", 0, 1.0);
        const double r = radius_arg(node, std::nullopt);
        const auto end_radius = [&](std::string_view rn, std::string_view dn, std::size_t k) {
            if (const auto d = named_number(node, dn)) return *d * 0.5;
            if (const ScadValue* v = arg_value(node, rn, k); v && v->is_number()) {
                return v->as_number();
            }
            return r;
        };
        const double r1 = end_radius("r1", "d1", 1);
        const double r2 = end_radius("r2", "d2", 2);
        if (const char* bad = unmeshable(h, r1, r2)) {
            warn(fmt::format("cylinder(h = {}, r1 = {}, r2 = {}): {}", format_scad_number(h),
                             format_scad_number(r1), format_scad_number(r2), bad));
            return PolygonSet{};
        }
        if (!(h > 0) || !(r1 >= 0 && r2 >= 0) || !(r1 > 0 || r2 > 0)) return PolygonSet{};
        csg::CsgPlacement frame;
        if (truth_arg(node, "center", 3)) frame.origin = {0, 0, -h / 2};
        const double rmax = std::isnan(r1) ? r2 : (std::isnan(r2) ? r1 : std::max(r1, r2));
        auto mesh = take(csg::csg_frustum(frame, h, r1, r2, scad_fragment_count(rmax, placement)),
                         "cylinder");
        if (!mesh) return std::nullopt;
        return placed(*mesh, placement, n);
    }
    if (n == "polyhedron") {
        std::vector<Vec3> points;
        if (const ScadValue* v = arg_value(node, "points", 0)) {
            for (const ScadValue& p : scad_value_items(*v, 100000)) {
                points.push_back(vector_arg(&p, 0.0));
                if (!p.is_list()) points.back() = {0, 0, 0};
            }
        }
        const ScadValue* f = arg_value(node, "faces", std::nullopt);
        if (!f) f = arg_value(node, "", 1);
        if (!f) f = arg_value(node, "triangles", std::nullopt);
        std::vector<std::vector<std::uint64_t>> faces;
        if (f) {
            for (const ScadValue& face : scad_value_items(*f, 100000)) {
                faces.push_back(index_list(face));
                for (const std::uint64_t i : faces.back()) {
                    if (i < points.size()) continue;
                    warn(fmt::format("a polyhedron face naming point {}, past its {} points", i,
                                     points.size()));
                    break;
                }
            }
        }
        // Faces are written clockwise seen from outside.
        const Mesh mesh = csg::polyhedron_mesh(points, faces, false);
        if (mesh.indices.empty() && std::any_of(faces.begin(), faces.end(), [](const auto& face) {
                return face.size() >= 3;
            })) {
            warn("polyhedron: its faces came out without area");
        }
        return placed(mesh, placement, n);
    }
    if (n == "square" || n == "circle" || n == "polygon") {
        auto p = flat_primitive(node, placement);
        if (!p) return std::nullopt;
        return extrude_polygon(*p, placement);
    }
    if (n == "offset" || n == "resize" || n == "text") {
        ScadFlatShape s = flat_shape(node, placement_in);
        if (s) return extrude_shape(*s, placement);
        if (n == "offset" && !error) warn("offset" + offset_failure_text(node));
        return std::nullopt;
    }
    if (n == "union" || n == "group" || n == "render")
        return combine(node, placement, CsgOp::Union);
    if (n == "intersection") return combine(node, placement, CsgOp::Intersection);
    if (n == "difference") return combine(node, placement, CsgOp::Difference);
    if (n == "hull") return hull(node, placement);
    if (is_transform(n)) {
        const Transform m = transform_matrix(node);
        if (placement.kind == ScadExtrusionKind::None) {
            placement.transform = compose_transforms(placement.transform, m);
        } else {
            placement.flat_transform = compose_transforms(placement.flat_transform, m);
        }
        return combine(node, placement, CsgOp::Union);
    }
    if (n == "color") {
        const Colour k = parse_colour(node);
        if (!collected_.colour_set) {
            collected_.colour_set = k.colour_set;
            collected_.r = k.r;
            collected_.g = k.g;
            collected_.b = k.b;
        }
        if (!collected_.alpha_set) {
            collected_.alpha_set = true;
            collected_.alpha = k.alpha;
        }
        return combine(node, placement, CsgOp::Union);
    }
    if (n == "linear_extrude") {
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
        if (const auto slices = named_number(node, "slices")) {
            placement.slices = count_of(*slices);
        } else if (placement.twist != 0) {
            placement.slices = std::isnan(placement.twist)
                                   ? 2
                                   : std::max<std::uint64_t>(
                                         count_of(std::ceil(std::fabs(placement.twist) / 5.0)), 2);
        } else {
            placement.slices = 1;
        }
        placement.flat_transform = Transform::identity();
        return combine(node, placement, CsgOp::Union);
    }
    if (n == "rotate_extrude") {
        placement.kind = ScadExtrusionKind::Rotate;
        placement.height_or_angle = number_arg(node, "angle", 0, 360.0);
        placement.flat_transform = Transform::identity();
        return combine(node, placement, CsgOp::Union);
    }
    warn(n);
    return std::nullopt;
}

void Geometry::collect(const ScadNode& node, const ScadPlacement& placement_in, ColourState state) {
    if (stopped()) return;
    ScadPlacement placement = apply_specials(node, placement_in);
    if (std::find(node.modifiers.begin(), node.modifiers.end(), ScadModifier::Background) !=
        node.modifiers.end()) {
        state.background = true;
    }
    if (placement.kind == ScadExtrusionKind::None) {
        const std::string& n = node.name;
        if (n == "union" || n == "group" || n == "render" ||
            ((n == "difference" || n == "intersection") && node.children.size() == 1)) {
            for (const ScadNode& child : node.children) collect(child, placement, state);
            return;
        }
        if (n == "color") {
            const Colour k = parse_colour(node);
            if (k.colour_set) {
                state.colour_set = true;
                state.r = k.r;
                state.g = k.g;
                state.b = k.b;
            }
            state.alpha = k.alpha;
            for (const ScadNode& child : node.children) collect(child, placement, state);
            return;
        }
        if (is_transform(n)) {
            placement.transform = compose_transforms(placement.transform, transform_matrix(node));
            for (const ScadNode& child : node.children) collect(child, placement, state);
            return;
        }
    }
    const ColourState saved = inherited_;
    inherited_ = state;
    collected_ = Collected{};
    Solid g = primitive(node, placement);
    const Collected got = collected_;
    inherited_ = saved;
    if (!g || g->empty()) return;
    Group key;
    key.colour_set = got.colour_set ? true : state.colour_set;
    key.r = got.colour_set ? got.r : state.r;
    key.g = got.colour_set ? got.g : state.g;
    key.b = got.colour_set ? got.b : state.b;
    key.alpha = got.alpha_set ? got.alpha : state.alpha;
    key.background = state.background;
    key.flat = got.flat;
    for (Group& group : groups) {
        const bool colour_same = key.colour_set ? (group.colour_set && group.r == key.r &&
                                                   group.g == key.g && group.b == key.b)
                                                : !group.colour_set;
        if (group.flat == key.flat && colour_same &&
            std::bit_cast<std::uint32_t>(group.alpha) == std::bit_cast<std::uint32_t>(key.alpha) &&
            group.background == key.background) {
            group.parts.push_back(std::move(*g));
            return;
        }
    }
    key.name = node.name;
    key.parts.push_back(std::move(*g));
    groups.push_back(std::move(key));
}

const ScadNode* find_root(const std::vector<ScadNode>& nodes) {
    // Pre-order without recursion: instantiation trees can be as deep as a program recurses.
    std::vector<const ScadNode*> stack;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const ScadNode* n = stack.back();
        stack.pop_back();
        if (std::find(n->modifiers.begin(), n->modifiers.end(), ScadModifier::Root) !=
            n->modifiers.end()) {
            return n;
        }
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
    return nullptr;
}

}  // namespace solids_detail

std::uint64_t scad_fragment_count(double r, const ScadPlacement& p) {
    if (!(r >= 1e-6)) return 3;
    if (p.fragment_number > 0) {
        const std::uint64_t n = scad_position(p.fragment_number);
        return n >= 3 ? n : 3;
    }
    const double a = 360.0 / std::max(p.fragment_angle, 0.01);
    const double b = r * 6.283185307179586 / std::max(p.fragment_size, 0.01);
    const double m = std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b));
    const std::uint64_t n = scad_position(std::ceil(m));
    return n >= 6 ? n : 5;
}

tl::expected<ScadSolidsResult, std::string> build_scad_solids(const std::vector<ScadNode>& nodes,
                                                              const ScadGeometryOptions& options) {
    using namespace solids_detail;
    Geometry geometry(options);
    std::vector<const ScadNode*> build;
    if (const ScadNode* root = find_root(nodes)) {
        build.push_back(root);
    } else {
        for (const ScadNode& n : nodes) build.push_back(&n);
    }
    for (const ScadNode* node : build) {
        geometry.groups.clear();
        geometry.collect(*node, ScadPlacement{}, ColourState{});
        for (Group& group : geometry.groups) {
            std::vector<PolygonSet> parts = std::move(group.parts);
            while (parts.size() > 1 && !geometry.error) {
                std::vector<PolygonSet> next;
                next.reserve((parts.size() + 1) / 2);
                for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
                    Solid u = geometry.boolean(std::move(parts[i]), std::move(parts[i + 1]),
                                               CsgOp::Union);
                    next.push_back(u ? std::move(*u) : PolygonSet{});
                }
                if (parts.size() % 2 == 1) next.push_back(std::move(parts.back()));
                parts = std::move(next);
            }
            if (geometry.error) break;
            Mesh mesh = csg::csg_rings(parts.empty() ? PolygonSet{} : parts[0]);
            if (mesh.indices.empty()) {
                // Polygons that make no triangle: points too far out or all too close together.
                geometry.warn(group.name + ": its faces came out without area");
                continue;
            }
            geometry.solids.push_back(ScadSolid{group.name, std::move(mesh), group.colour_set,
                                                group.r, group.g, group.b, group.alpha,
                                                group.background, group.flat});
        }
        if (geometry.error) break;
    }
    if (geometry.error) return tl::unexpected(std::move(*geometry.error));
    return ScadSolidsResult{std::move(geometry.solids), std::move(geometry.warnings)};
}

}  // namespace quillmont::openscad
