#include "quillmont-openscad/geometry/solids.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-csg/primitives.hpp"
#include "quillmont-text/text_polygons.hpp"
#include "quillmont/convex_hull.hpp"

namespace quillmont::openscad {

namespace solids_detail {

using csg::CsgOp;
using csg::PolygonSet;
using Solid = std::optional<PolygonSet>;

constexpr double kDegree = 0.017453292519943295;

struct ScadColourState {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
    bool background = false;
};

struct ScadColour {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
};

struct ScadSolidGroup {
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

const ScadArgValue* scad_module_arg(const ScadNode& node, std::string_view name,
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
    const ScadArgValue* a = scad_module_arg(node, name, k);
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

double sweep_detail_area(const std::vector<Point2>& ring) {
    double a = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2& p = ring[i];
        const Point2& q = ring[(i + 1) % ring.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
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

Transform scad_rotation_matrix(const ScadNode& node) {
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

Transform scad_transform_matrix(const ScadNode& node) {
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
    if (name == "rotate") return scad_rotation_matrix(node);
    // multmatrix
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    if (const ScadValue* v = arg_value(node, "m", 0); v && v->is_list()) {
        const ScadList& rows = v->as_list();
        for (std::size_t i = 0; i < 4 && i < rows.size(); ++i) {
            if (!rows[i].is_list()) continue;
            const ScadList& row = rows[i].as_list();
            for (std::size_t j = 0; j < 4 && j < row.size(); ++j) {
                if (row[j].is_number()) m[i][j] = row[j].as_number();
            }
        }
    }
    // A last row (0, 0, 0, w) scales the whole map by 1 / w; a perspective part is left out.
    const double w = m[3][3];
    const double k = std::isfinite(w) && w != 0 ? 1 / w : 1.0;
    Transform t;
    t.x = {k * m[0][0], k * m[1][0], k * m[2][0]};
    t.y = {k * m[0][1], k * m[1][1], k * m[2][1]};
    t.z = {k * m[0][2], k * m[1][2], k * m[2][2]};
    t.origin = {k * m[0][3], k * m[1][3], k * m[2][3]};
    return t;
}

// What a multmatrix's last row asks that an affine map cannot give.
std::optional<std::string> last_row_note(const ScadNode& node) {
    if (node.name != "multmatrix") return std::nullopt;
    const ScadValue* v = arg_value(node, "m", 0);
    if (!v || !v->is_list() || v->as_list().size() < 4 || !v->as_list()[3].is_list()) {
        return std::nullopt;
    }
    const ScadList& row = v->as_list()[3].as_list();
    bool perspective = false;
    for (std::size_t j = 0; j < 3 && j < row.size(); ++j) {
        perspective = perspective || (row[j].is_number() && row[j].as_number() != 0);
    }
    const double w = item(row, 3, 1.0);
    if (perspective) {
        return std::string("multmatrix: the first three entries of the last row were taken as 0");
    }
    if (!std::isfinite(w) || w == 0) {
        return fmt::format("multmatrix: a last row ending in {} was taken as ending in 1",
                           format_scad_number(w));
    }
    return std::nullopt;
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

// The other colour names of the web that the language reads, in bytes.
struct WebColour {
    std::string_view name;
    std::uint8_t r, g, b;
};
constexpr WebColour kWebColours[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"blanchedalmond", 255, 235, 205},
    {"blueviolet", 138, 43, 226},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"goldenrod", 218, 165, 32},
    {"greenyellow", 173, 255, 47},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"rebeccapurple", 102, 51, 153},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"whitesmoke", 245, 245, 245},
    {"yellowgreen", 154, 205, 50},
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa": the channels in 0 ... 1, alpha last.
std::optional<std::array<float, 4>> hex_colour(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    const std::string_view digits = text.substr(1);
    const std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::array<float, 4> out{0, 0, 0, 1};
    const std::size_t width = n <= 4 ? 1 : 2;
    for (std::size_t i = 0; i * width < n; ++i) {
        int v = 0;
        for (std::size_t j = 0; j < width; ++j) {
            const int d = value(digits[i * width + j]);
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        if (width == 1) v *= 17;
        out[i] = static_cast<float>(v) / 255.0f;
    }
    return out;
}

ScadColour parse_scad_colour(const ScadNode& node, std::string* unknown = nullptr) {
    ScadColour k;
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
        if (!k.colour_set) {
            const auto web = std::lower_bound(
                std::begin(kWebColours), std::end(kWebColours), lower,
                [](const WebColour& w, const std::string& name) { return w.name < name; });
            if (web != std::end(kWebColours) && web->name == lower) {
                k.colour_set = true;
                k.r = static_cast<float>(web->r) / 255.0f;
                k.g = static_cast<float>(web->g) / 255.0f;
                k.b = static_cast<float>(web->b) / 255.0f;
            } else if (lower == "transparent") {
                k.colour_set = true;
                k.alpha = 0.0f;
            } else if (const auto hex = hex_colour(lower)) {
                k.colour_set = true;
                k.r = (*hex)[0];
                k.g = (*hex)[1];
                k.b = (*hex)[2];
                if (lower.size() == 5 || lower.size() == 9) k.alpha = (*hex)[3];
            } else if (unknown) {
                *unknown = fmt::format("color: \"{}\" is no colour name or #hex form, so it sets "
                                       "no colour",
                                       c->as_string());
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

void weld_polygons(PolygonSet& set);

// The faces on z = 0 of a straight slab, each turned down; none when a face is not a slab's.
std::optional<PolygonSet> slab_bottom(const PolygonSet& slab) {
    constexpr double kOnPlane = 1e-9;
    PolygonSet bottom;
    for (const csg::CsgPolygon& poly : slab) {
        bool low = true, high = true;
        for (const Vec3& q : poly.points) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
            low = low && std::fabs(q.z) <= kOnPlane;
            high = high && std::fabs(q.z - 1) <= kOnPlane;
        }
        if (low) {
            if (!(poly.plane.normal.z < 0)) return std::nullopt;
            bottom.push_back(poly);
        } else if (!high) {
            // A side face stands upright; anything else is no slab.
            if (std::fabs(poly.plane.normal.z) > 1e-9) return std::nullopt;
        }
    }
    return bottom;
}

// Reversed boundary edges, start to end.
using RingEdges = std::multimap<std::pair<double, double>, std::pair<double, double>>;

// The edges no other bottom face runs back along bound the region; seen from above the bottom
// faces turn clockwise, so each ring is walked backwards. None when more than one use of an
// edge is left over.
std::optional<RingEdges> slab_boundary(const PolygonSet& bottom) {
    using Key = std::pair<double, double>;
    std::map<std::pair<Key, Key>, long> uses;
    for (const csg::CsgPolygon& poly : bottom) {
        for (std::size_t i = 0; i < poly.points.size(); ++i) {
            const Vec3& a = poly.points[i];
            const Vec3& b = poly.points[(i + 1) % poly.points.size()];
            const Key ka{a.x, a.y}, kb{b.x, b.y};
            if (ka == kb) continue;
            if (ka < kb) {
                ++uses[{ka, kb}];
            } else {
                --uses[{kb, ka}];
            }
        }
    }
    std::multimap<Key, Key> next;  // reversed boundary edges, start to end
    for (const auto& [edge, n] : uses) {
        if (n == 0) continue;
        if (n != 1 && n != -1) return std::nullopt;
        if (n > 0) {
            next.emplace(edge.second, edge.first);
        } else {
            next.emplace(edge.first, edge.second);
        }
    }
    return next;
}

// Ring points on the straight line between their neighbours add nothing to the outline.
std::vector<Point2> without_straight_points(const std::vector<Point2>& ring) {
    std::vector<Point2> kept;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2& a = ring[(i + ring.size() - 1) % ring.size()];
        const Point2& b = ring[i];
        const Point2& c = ring[(i + 1) % ring.size()];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        const double dot = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
        const double ab = std::hypot(b.x - a.x, b.y - a.y), bc = std::hypot(c.x - b.x, c.y - b.y);
        if (dot > 0 && std::fabs(cross) <= 1e-12 * ab * bc) continue;
        kept.push_back(b);
    }
    return kept;
}

// The boundary edges chained into rings; none when a chain does not close.
std::optional<std::vector<std::vector<Point2>>> boundary_rings(RingEdges next) {
    using Key = std::pair<double, double>;
    std::vector<std::vector<Point2>> rings;
    while (!next.empty()) {
        auto it = next.begin();
        const Key start = it->first;
        std::vector<Point2> ring;
        Key at = start;
        while (true) {
            ring.push_back({at.first, at.second});
            const Key to = it->second;
            next.erase(it);
            if (to == start) break;
            it = next.find(to);
            if (it == next.end()) return std::nullopt;  // an edge chain that does not close
            at = to;
        }
        std::vector<Point2> kept = without_straight_points(ring);
        if (kept.size() >= 3) rings.push_back(std::move(kept));
    }
    return rings;
}

// Rings turning counter-clockwise are outlines, the others holes, each in the smallest outline
// around it; none when a hole lies in no outline.
std::optional<std::vector<ScadFlatPolygon>> nest_slab_rings(
    std::vector<std::vector<Point2>> rings) {
    std::vector<ScadFlatPolygon> out;
    std::vector<double> areas;
    std::vector<std::vector<Point2>> holes;
    for (std::vector<Point2>& ring : rings) {
        const double a = sweep_detail_area(ring);
        if (a > 0) {
            out.push_back(ScadFlatPolygon{std::move(ring), {}});
            areas.push_back(a);
        } else if (a < 0) {
            holes.push_back(std::move(ring));
        }
    }
    const auto inside = [](const std::vector<Point2>& ring, const Point2& q) {
        bool in = false;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const Point2& a = ring[i];
            const Point2& b = ring[j];
            if ((a.y > q.y) != (b.y > q.y) &&
                q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) {
                in = !in;
            }
        }
        return in;
    };
    for (std::vector<Point2>& hole : holes) {
        // A point just inside the hole's first edge, on the side the hole keeps open.
        const Point2& a = hole[0];
        const Point2& b = hole[1];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const Point2 probe{(a.x + b.x) / 2 + (b.y - a.y) / len * 1e-7 * len,
                           (a.y + b.y) / 2 - (b.x - a.x) / len * 1e-7 * len};
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (!inside(out[k].outer, probe)) continue;
            if (!best || areas[k] < areas[*best]) best = k;
        }
        if (!best) return std::nullopt;
        out[*best].holes.push_back(std::move(hole));
    }
    return out;
}

// The outline of a united straight slab between z = 0 and z = 1 (the faces on z = 0 that the
// booleans left), as rings with holes; none when the set holds anything but such a slab.
std::optional<std::vector<ScadFlatPolygon>> slab_profile(const PolygonSet& slab) {
    std::optional<PolygonSet> bottom = slab_bottom(slab);
    if (!bottom) return std::nullopt;
    if (bottom->empty()) return std::vector<ScadFlatPolygon>{};
    for (csg::CsgPolygon& poly : *bottom) {
        for (Vec3& q : poly.points) q.z = 0;
    }
    weld_polygons(*bottom);
    const std::optional<RingEdges> edges = slab_boundary(*bottom);
    if (!edges) return std::nullopt;
    std::optional<std::vector<std::vector<Point2>>> rings = boundary_rings(*edges);
    if (!rings) return std::nullopt;
    return nest_slab_rings(std::move(*rings));
}

class ScadGeometryCollector {
public:
    ScadGeometryCollector(const ScadGeometryOptions& o)
        : work_{o.boolean_work, false}, cancel_(o.cancel) {}

    std::vector<ScadSolid> solids;
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    std::optional<std::string> error;
    std::vector<ScadSolidGroup> groups;

    void collect_scad_solids(const ScadNode& node, const ScadPlacement& placement_in,
                             ScadColourState state);
    Solid build_scad_primitive(const ScadNode& node, const ScadPlacement& placement_in);

    void add_scad_warning(const std::string& text) {
        if (warning_set_.insert(text).second) warnings.push_back(text);
    }
    void note(const std::string& text) {
        if (warning_set_.insert("\n" + text).second) notes.push_back(text);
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
    Solid cube(const ScadNode& node, const ScadPlacement& placement);
    Solid sphere(const ScadNode& node, const ScadPlacement& placement);
    Solid cylinder(const ScadNode& node, const ScadPlacement& placement);
    Solid polyhedron(const ScadNode& node, const ScadPlacement& placement);
    Solid flat_operation(const ScadNode& node, const ScadPlacement& placement_in,
                         const ScadPlacement& placement);
    Solid transformed(const ScadNode& node, ScadPlacement placement);
    Solid coloured(const ScadNode& node, const ScadPlacement& placement);
    Solid combine_scad_children(const ScadNode& node, const ScadPlacement& placement, CsgOp op);
    Solid hull(const ScadNode& node, const ScadPlacement& placement);
    Solid resize_solid(const ScadNode& node, const ScadPlacement& placement);
    ScadFlatShape build_scad_flat_shape(const ScadNode& node, const ScadPlacement& placement_in);
    Solid extrude_scad_flat_polygon(const ScadFlatPolygon& polygon, const ScadPlacement& placement);
    Solid extrude_children(const ScadNode& node, const ScadPlacement& placement);
    // The union of the parts, in their order; none for no parts.
    Solid unite(std::vector<PolygonSet> parts);
    // Polygons `apart` meet at most in points: their extrusions are put together as they are.
    Solid extrude_scad_flat_shape(const std::vector<ScadFlatPolygon>& polygons,
                                  const ScadPlacement& placement, bool apart = false);
    Solid placed(const Mesh& mesh, const ScadPlacement& placement, std::string_view name) {
        PolygonSet out = csg::mesh_to_polygons(csg::transform_mesh(mesh, placement.transform));
        if (out.empty() && !mesh.indices.empty()) {
            // Triangles without a plane: points too far out, or all on one line.
            add_scad_warning(std::string(name) + ": its faces came out without area");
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
    ScadColourState inherited_;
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
    return take(sweep::circle_polygon(r, scad_fragment_count(r, p)), "circle");
}

ScadFlatShape ScadGeometryCollector::text_shape(const ScadNode& node, const ScadPlacement& p) {
    const auto text_arg = [&](std::string_view name, std::size_t k) -> const std::string* {
        const ScadValue* v = arg_value(node, name, k);
        return v && v->is_string() ? &v->as_string() : nullptr;
    };
    const std::string* text = text_arg("text", 0);
    std::vector<text::TextPolygon> glyphs;
    if (text) {
        text::TextOptions o;
        o.size = number_arg(node, "size", 1, 10.0);
        if (const std::string* f = text_arg("font", 2)) o.font = *f;
        if (const std::string* h = text_arg("halign", 3)) o.halign = *h;
        if (const std::string* v = text_arg("valign", 4)) o.valign = *v;
        o.spacing = number_arg(node, "spacing", 5, 1.0);
        if (const std::string* d = text_arg("direction", 6)) o.direction = *d;
        // OpenSCAD cuts each curved piece of a glyph into floor(f / 8) + 1 straight ones, f the
        // fragments of a circle of the text's size; the outline cuts floor(fragments / 8).
        const std::uint64_t f = std::min<std::uint64_t>(scad_fragment_count(o.size, p), 1u << 20);
        glyphs = text::outline_text_named_font(*text, o, 8 * (f / 8 + 1));
    }
    if (glyphs.empty()) {
        add_scad_warning("text (no font could be read)");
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
    out.outer = scad_polygon_path_points(paths[0], points);
    for (std::size_t i = 1; i < paths.size(); ++i)
        out.holes.push_back(scad_polygon_path_points(paths[i], points));
    return out;
}

std::optional<ScadFlatPolygon> ScadGeometryCollector::flat_primitive(const ScadNode& node,
                                                                     const ScadPlacement& p) {
    if (node.name == "square") return scad_square_polygon(node);
    if (node.name == "circle") return circle(node, p);
    return scad_polygon_from_args(node);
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
    Solid running;
    for (const ScadFlatPolygon& p : polygons) {
        Solid next = extrude_scad_flat_polygon(p, placement);
        if (!next) continue;
        if (!running) {
            running = std::move(next);
        } else if (apart) {
            running->insert(running->end(), std::make_move_iterator(next->begin()),
                            std::make_move_iterator(next->end()));
        } else {
            running = boolean(std::move(*running), std::move(*next), CsgOp::Union);
        }
    }
    if (!running || running->empty()) return std::nullopt;
    return running;
}

std::string scad_offset_failure_text(const ScadNode& node) {
    if (node.children.empty()) return " with nothing under it";
    if (node.children.size() == 1) {
        return " of " + node.children[0].name + ", which is not a flat shape";
    }
    return fmt::format(" of {} shapes at once", node.children.size());
}

// The polygons scaled along x and y so that their outer rings' box takes the newsize; an axis
// whose size is not positive, or whose extent is next to nothing, keeps its scale.
std::vector<ScadFlatPolygon> resize_scad_flat_shape(std::vector<ScadFlatPolygon> polygons,
                                                    const ScadNode& node) {
    const ScadValue* v = arg_value(node, "newsize", 0);
    double w = 0, h = 0;
    if (v && v->is_list()) {
        w = item(v->as_list(), 0, 0.0);
        h = item(v->as_list(), 1, 0.0);
    }
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const ScadFlatPolygon& p : polygons) {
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
    for (ScadFlatPolygon& p : polygons) p = transform_flat_polygon(p, t);
    return polygons;
}

ScadFlatShape ScadGeometryCollector::build_scad_flat_shape(const ScadNode& node,
                                                           const ScadPlacement& placement_in) {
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
    ScadFlatShape child = build_scad_flat_shape(node.children[0], placement);
    if (!child || passes) return child;
    if (is_transform(n)) {
        if (auto text = last_row_note(node)) note(*text);
        const Transform m = scad_transform_matrix(node);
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
    return resize_scad_flat_shape(std::move(*child), node);
}

Solid ScadGeometryCollector::unite(std::vector<PolygonSet> parts) {
    if (parts.empty()) return std::nullopt;
    // Parts whose boxes keep apart (by more than the booleans' plane band) cannot meet: only
    // the parts of each cluster of meeting boxes are united, and the clusters put together as
    // they are. A loop of many apart pieces would otherwise unite each with all before it.
    struct Box {
        Vec3 lo, hi;
    };
    std::erase_if(parts, [](const PolygonSet& p) { return p.empty(); });
    const std::size_t n = parts.size();
    if (n <= 1) return n == 1 ? std::move(parts[0]) : PolygonSet{};
    std::vector<Box> boxes(n);
    bool finite = true;  // a point that is no number meets everything: one cluster then
    for (std::size_t i = 0; i < n; ++i) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        Box b{{inf, inf, inf}, {-inf, -inf, -inf}};
        for (const csg::CsgPolygon& poly : parts[i]) {
            for (const Vec3& q : poly.points) {
                finite = finite && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
                b.lo = {std::min(b.lo.x, q.x), std::min(b.lo.y, q.y), std::min(b.lo.z, q.z)};
                b.hi = {std::max(b.hi.x, q.x), std::max(b.hi.y, q.y), std::max(b.hi.z, q.z)};
            }
        }
        boxes[i] = b;
    }
    std::vector<std::size_t> root(n);
    for (std::size_t i = 0; i < n; ++i) root[i] = finite ? i : 0;
    const auto find = [&](std::size_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    if (finite) {
        std::vector<std::size_t> by_x(n);
        for (std::size_t i = 0; i < n; ++i) by_x[i] = i;
        std::sort(by_x.begin(), by_x.end(),
                  [&](std::size_t a, std::size_t b) { return boxes[a].lo.x < boxes[b].lo.x; });
        constexpr double band = csg::kPlaneBand;
        for (std::size_t a = 0; a < n; ++a) {
            const Box& p = boxes[by_x[a]];
            for (std::size_t b = a + 1; b < n && boxes[by_x[b]].lo.x <= p.hi.x + band; ++b) {
                const Box& q = boxes[by_x[b]];
                if (q.lo.y > p.hi.y + band || p.lo.y > q.hi.y + band || q.lo.z > p.hi.z + band ||
                    p.lo.z > q.hi.z + band) {
                    continue;
                }
                root[find(by_x[a])] = find(by_x[b]);
            }
        }
    }
    std::vector<Solid> clusters(n);
    for (std::size_t i = 0; i < n; ++i) {
        Solid& c = clusters[find(i)];
        if (!c) {
            c = std::move(parts[i]);
        } else {
            c = boolean(std::move(*c), std::move(parts[i]), CsgOp::Union);
            if (!c) return std::nullopt;
        }
    }
    PolygonSet out;
    for (Solid& c : clusters) {
        if (!c) continue;
        out.insert(out.end(), std::make_move_iterator(c->begin()), std::make_move_iterator(c->end()));
    }
    return out;
}

Solid ScadGeometryCollector::combine_scad_children(const ScadNode& node,
                                                   const ScadPlacement& placement, CsgOp op) {
    Solid running;
    std::vector<PolygonSet> pieces;
    std::vector<PolygonSet> operands;  // of a union
    bool based = false;  // an operand has been taken (a difference's first one is its base)
    const std::vector<ScadNode>& children = node.children;
    for (std::size_t i = 0; i < children.size();) {
        // One operand: the nodes that one statement of the child list made, united.
        bool modelled = false;  // a node of the operand names a module that makes geometry
        const std::uint64_t run = children[i].statement_run;
        for (; i < children.size() && children[i].statement_run == run; ++i) {
            if (stopped()) return std::nullopt;
            const ScadNode& child = children[i];
            if (std::find(child.modifiers.begin(), child.modifiers.end(),
                          ScadModifier::Background) != child.modifiers.end()) {
                // Filed as a solid of its own; the solid being built keeps its colour readings.
                const Collected saved = collected_;
                const ScadColourState inherited = inherited_;
                collect_scad_solids(child, placement, inherited_);
                collected_ = saved;
                inherited_ = inherited;
                continue;
            }
            modelled = modelled || makes_geometry(child.name);
            Solid g = build_scad_primitive(child, placement);
            if (g) pieces.push_back(std::move(*g));
        }
        Solid operand = unite(std::move(pieces));
        pieces.clear();
        if (!operand) {
            // Intersecting with nothing, or cutting from nothing, leaves nothing.
            if (modelled && (op == CsgOp::Intersection || (op == CsgOp::Difference && !based))) {
                return std::nullopt;
            }
            continue;
        }
        based = true;
        if (op == CsgOp::Union) {
            operands.push_back(std::move(*operand));
            continue;
        }
        running =
            running ? boolean(std::move(*running), std::move(*operand), op) : std::move(operand);
    }
    if (op == CsgOp::Union) return unite(std::move(operands));
    return running;
}

// The children united in the resize's own frame, scaled about its origin so that their box
// takes the new size; a size of 0 keeps that extent, or with auto takes the largest scale of
// the sizes given.
Solid ScadGeometryCollector::resize_solid(const ScadNode& node, const ScadPlacement& placement) {
    ScadPlacement local = placement;
    local.transform = Transform::identity();
    Solid child = combine_scad_children(node, local, CsgOp::Union);
    if (!child || child->empty()) return child;
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    for (const csg::CsgPolygon& poly : *child) {
        for (const Vec3& q : poly.points) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    const ScadValue* v = arg_value(node, "newsize", 0);
    double size[3] = {0, 0, 0};
    if (v && v->is_list()) {
        for (std::size_t i = 0; i < 3; ++i) size[i] = item(v->as_list(), i, 0.0);
    }
    bool automatic[3] = {false, false, false};
    if (const ScadValue* a = arg_value(node, "auto", 1)) {
        if (a->is_list()) {
            for (std::size_t i = 0; i < 3 && i < a->as_list().size(); ++i) {
                automatic[i] = scad_value_truthy(a->as_list()[i]);
            }
        } else {
            automatic[0] = automatic[1] = automatic[2] = scad_value_truthy(*a);
        }
    }
    const double extent[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    double scale[3] = {1, 1, 1};
    double largest = 0;
    for (int i = 0; i < 3; ++i) {
        if (!(size[i] > 0)) continue;
        if (!(extent[i] > 1e-12)) {
            note(fmt::format("resize: the children have no extent along {} to take the size {}",
                             "xyz"[i], format_scad_number(size[i])));
            continue;
        }
        scale[i] = size[i] / extent[i];
        largest = std::max(largest, scale[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (!(size[i] > 0) && automatic[i] && largest > 0) scale[i] = largest;
    }
    Transform t;
    t.x = {scale[0], 0, 0};
    t.y = {0, scale[1], 0};
    t.z = {0, 0, scale[2]};
    const Transform m = compose_transforms(placement.transform, t);
    // A mirroring placement turns the faces inside out unless their order turns too.
    const double det = m.x.x * (m.y.y * m.z.z - m.z.y * m.y.z) -
                       m.y.x * (m.x.y * m.z.z - m.z.y * m.x.z) +
                       m.z.x * (m.x.y * m.y.z - m.y.y * m.x.z);
    PolygonSet out;
    out.reserve(child->size());
    for (csg::CsgPolygon& poly : *child) {
        if (det < 0) std::reverse(poly.points.begin(), poly.points.end());
        for (Vec3& q : poly.points) {
            q = {m.x.x * q.x + m.y.x * q.y + m.z.x * q.z + m.origin.x,
                 m.x.y * q.x + m.y.y * q.y + m.z.y * q.z + m.origin.y,
                 m.x.z * q.x + m.y.z * q.y + m.z.z * q.z + m.origin.z};
        }
        if (auto p = csg::polygon_from_points(std::move(poly.points))) out.push_back(std::move(*p));
    }
    return out;
}

Solid ScadGeometryCollector::hull(const ScadNode& node, const ScadPlacement& placement) {
    std::vector<Vec3> points;
    for (const ScadNode& child : node.children) {
        Solid g = build_scad_primitive(child, placement);
        if (!g) continue;
        for (const csg::CsgPolygon& p : *g) {
            points.insert(points.end(), p.points.begin(), p.points.end());
        }
    }
    const Mesh h = convex_hull_3d(points);
    if (h.indices.empty()) return std::nullopt;
    return csg::mesh_to_polygons(h);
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
        return PolygonSet{};
    }
    // A box without volume has no inside: as a boolean operand it would only cut faces.
    if (!(s.x > 0 && s.y > 0 && s.z > 0)) return PolygonSet{};
    csg::CsgPlacement box;
    if (truth_arg(node, "center", 1)) box.origin = {-s.x / 2, -s.y / 2, -s.z / 2};
    return placed(csg::csg_box(box, s.x, s.y, s.z), placement, node.name);
}

Solid ScadGeometryCollector::sphere(const ScadNode& node, const ScadPlacement& placement) {
    const double r = scad_radius_arg(node, 0);
    if (const char* bad = unmeshable(r)) {
        add_scad_warning(fmt::format("sphere(r = {}): {}", format_scad_number(r), bad));
        return PolygonSet{};
    }
    if (!(r > 0)) return PolygonSet{};
    auto mesh = take(ring_sphere(r, scad_fragment_count(r, placement)), "sphere");
    if (!mesh) return std::nullopt;
    return placed(*mesh, placement, node.name);
}

Solid ScadGeometryCollector::cylinder(const ScadNode& node, const ScadPlacement& placement) {
    const double h = number_arg(node, "h", 0, 1.0);
    const double r = scad_radius_arg(node, std::nullopt);
    const double r1 = scad_optional_radius_arg(node, "r1", "d1", 1).value_or(r);
    const double r2 = scad_optional_radius_arg(node, "r2", "d2", 2).value_or(r);
    if (const char* bad = unmeshable(h, r1, r2)) {
        add_scad_warning(fmt::format("cylinder(h = {}, r1 = {}, r2 = {}): {}",
                                     format_scad_number(h), format_scad_number(r1),
                                     format_scad_number(r2), bad));
        return PolygonSet{};
    }
    if (!(h > 0) || !(r1 >= 0 && r2 >= 0) || !(r1 > 0 || r2 > 0)) return PolygonSet{};
    csg::CsgPlacement frame;
    if (truth_arg(node, "center", 3)) frame.origin = {0, 0, -h / 2};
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
                add_scad_warning(fmt::format(
                    "a polyhedron face naming point {}, past its {} points", i, points.size()));
                break;
            }
        }
    }
    // Faces are written clockwise seen from outside.
    const Mesh mesh = csg::polyhedron_mesh(points, faces, false);
    if (mesh.indices.empty() && std::any_of(faces.begin(), faces.end(),
                                            [](const auto& face) { return face.size() >= 3; })) {
        add_scad_warning("polyhedron: its faces came out without area");
    }
    return placed(mesh, placement, node.name);
}

// offset, resize and text: a flat shape, extruded as the placement says; a resize of a solid
// when there is no flat shape to resize.
Solid ScadGeometryCollector::flat_operation(const ScadNode& node, const ScadPlacement& placement_in,
                                            const ScadPlacement& placement) {
    ScadFlatShape s = build_scad_flat_shape(node, placement_in);
    if (s) return extrude_scad_flat_shape(*s, placement);
    if (node.name == "resize" && !error && placement.kind == ScadExtrusionKind::None) {
        return resize_solid(node, placement);
    }
    if (node.name == "offset" && !error)
        add_scad_warning("offset" + scad_offset_failure_text(node));
    return std::nullopt;
}

// The children united under the node's matrix, composed into the solid transform, or into the
// flat one inside an extrusion.
Solid ScadGeometryCollector::transformed(const ScadNode& node, ScadPlacement placement) {
    if (auto text = last_row_note(node)) note(*text);
    const Transform m = scad_transform_matrix(node);
    if (placement.kind == ScadExtrusionKind::None) {
        placement.transform = compose_transforms(placement.transform, m);
    } else {
        placement.flat_transform = compose_transforms(placement.flat_transform, m);
    }
    return combine_scad_children(node, placement, CsgOp::Union);
}

// The first colour and the first alpha met on the way down are the ones collected.
Solid ScadGeometryCollector::coloured(const ScadNode& node, const ScadPlacement& placement) {
    std::string unknown;
    const ScadColour k = parse_scad_colour(node, &unknown);
    if (!unknown.empty()) note(unknown);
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
    return combine_scad_children(node, placement, CsgOp::Union);
}

Solid ScadGeometryCollector::build_scad_primitive(const ScadNode& node,
                                                  const ScadPlacement& placement_in) {
    if (stopped()) return std::nullopt;
    ScadPlacement placement = apply_specials(node, placement_in);
    const std::string& n = node.name;
    if (n == "cube") return cube(node, placement);
    if (n == "sphere") return sphere(node, placement);
    if (n == "cylinder") return cylinder(node, placement);
    if (n == "polyhedron") return polyhedron(node, placement);
    if (n == "square" || n == "circle" || n == "polygon") {
        auto p = flat_primitive(node, placement);
        if (!p) return std::nullopt;
        return extrude_scad_flat_polygon(*p, placement);
    }
    if (n == "offset" || n == "resize" || n == "text")
        return flat_operation(node, placement_in, placement);
    if (n == "union" || n == "group" || n == "render")
        return combine_scad_children(node, placement, CsgOp::Union);
    if (n == "intersection") return combine_scad_children(node, placement, CsgOp::Intersection);
    if (n == "difference") return combine_scad_children(node, placement, CsgOp::Difference);
    if (n == "hull") return hull(node, placement);
    if (is_transform(n)) return transformed(node, placement);
    if (n == "color") return coloured(node, placement);
    if (n == "linear_extrude") return extrude_children(node, linear_extrusion(node, placement));
    if (n == "rotate_extrude") return extrude_children(node, rotate_extrusion(node, placement));
    add_scad_warning(n);
    return std::nullopt;
}

void ScadGeometryCollector::collect_scad_solids(const ScadNode& node,
                                                const ScadPlacement& placement_in,
                                                ScadColourState state) {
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
            for (const ScadNode& child : node.children)
                collect_scad_solids(child, placement, state);
            return;
        }
        if (n == "color") {
            std::string unknown;
            const ScadColour k = parse_scad_colour(node, &unknown);
            if (!unknown.empty()) note(unknown);
            if (k.colour_set) {
                state.colour_set = true;
                state.r = k.r;
                state.g = k.g;
                state.b = k.b;
            }
            state.alpha = k.alpha;
            for (const ScadNode& child : node.children)
                collect_scad_solids(child, placement, state);
            return;
        }
        if (is_transform(n)) {
            if (auto text = last_row_note(node)) note(*text);
            placement.transform =
                compose_transforms(placement.transform, scad_transform_matrix(node));
            for (const ScadNode& child : node.children)
                collect_scad_solids(child, placement, state);
            return;
        }
    }
    const ScadColourState saved = inherited_;
    inherited_ = state;
    collected_ = Collected{};
    Solid g = build_scad_primitive(node, placement);
    const Collected got = collected_;
    inherited_ = saved;
    if (!g || g->empty()) return;
    ScadSolidGroup key;
    key.colour_set = got.colour_set ? true : state.colour_set;
    key.r = got.colour_set ? got.r : state.r;
    key.g = got.colour_set ? got.g : state.g;
    key.b = got.colour_set ? got.b : state.b;
    key.alpha = got.alpha_set ? got.alpha : state.alpha;
    key.background = state.background;
    key.flat = got.flat;
    for (ScadSolidGroup& group : groups) {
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

// Points of the finished solid that lie within a hair of each other (the booleans compute the
// same corner by different planes) are made one, so that the saved faces meet edge to edge;
// the points left on another face's edge are then put into that edge.
void weld_polygons(PolygonSet& set) {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    for (const csg::CsgPolygon& poly : set) {
        for (const Vec3& q : poly.points) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    const double diag = std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                                  (hi.z - lo.z) * (hi.z - lo.z));
    if (!(diag > 0) || !std::isfinite(diag)) return;
    const double tol = 1e-8 * diag;
    struct Key {
        std::int64_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<std::uint64_t>(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= static_cast<std::uint64_t>(k.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    const auto key = [&](const Vec3& q) {
        return Key{static_cast<std::int64_t>(std::floor((q.x - lo.x) / tol)),
                   static_cast<std::int64_t>(std::floor((q.y - lo.y) / tol)),
                   static_cast<std::int64_t>(std::floor((q.z - lo.z) / tol))};
    };
    std::unordered_map<Key, std::vector<std::uint32_t>, KeyHash> cells;
    std::vector<Vec3> kept;
    bool moved = false;
    for (csg::CsgPolygon& poly : set) {
        for (Vec3& q : poly.points) {
            const Key k = key(q);
            std::optional<std::uint32_t> near;
            for (std::int64_t dx = -1; dx <= 1 && !near; ++dx) {
                for (std::int64_t dy = -1; dy <= 1 && !near; ++dy) {
                    for (std::int64_t dz = -1; dz <= 1 && !near; ++dz) {
                        const auto it = cells.find(Key{k.x + dx, k.y + dy, k.z + dz});
                        if (it == cells.end()) continue;
                        for (const std::uint32_t i : it->second) {
                            const Vec3& r = kept[i];
                            const double d = std::sqrt((r.x - q.x) * (r.x - q.x) +
                                                       (r.y - q.y) * (r.y - q.y) +
                                                       (r.z - q.z) * (r.z - q.z));
                            if (d <= tol) {
                                near = i;
                                break;
                            }
                        }
                    }
                }
            }
            if (near) {
                const Vec3& r = kept[*near];
                moved = moved || r.x != q.x || r.y != q.y || r.z != q.z;
                q = r;
            } else {
                cells[k].push_back(static_cast<std::uint32_t>(kept.size()));
                kept.push_back(q);
            }
        }
    }
    if (moved) {
        PolygonSet out;
        out.reserve(set.size());
        for (csg::CsgPolygon& poly : set) {
            std::vector<Vec3> ring;
            ring.reserve(poly.points.size());
            for (const Vec3& q : poly.points) {
                if (ring.empty() || !(ring.back().x == q.x && ring.back().y == q.y &&
                                      ring.back().z == q.z)) {
                    ring.push_back(q);
                }
            }
            while (ring.size() > 1 && ring.front().x == ring.back().x &&
                   ring.front().y == ring.back().y && ring.front().z == ring.back().z) {
                ring.pop_back();
            }
            if (ring.size() < 3) continue;
            csg::CsgPolygon kept_polygon{std::move(ring), poly.plane};
            out.push_back(std::move(kept_polygon));
        }
        set = std::move(out);
    }
    csg::detail::repair_t_junctions(set);
}

const ScadNode* find_scad_root_node(const std::vector<ScadNode>& nodes) {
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
    ScadGeometryCollector geometry(options);
    std::vector<const ScadNode*> build;
    if (const ScadNode* root = find_scad_root_node(nodes)) {
        build.push_back(root);
    } else {
        for (const ScadNode& n : nodes) build.push_back(&n);
    }
    for (const ScadNode* node : build) {
        geometry.groups.clear();
        geometry.collect_scad_solids(*node, ScadPlacement{}, ScadColourState{});
        for (ScadSolidGroup& group : geometry.groups) {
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
            if (!parts.empty()) weld_polygons(parts[0]);
            Mesh mesh = csg::csg_rings(parts.empty() ? PolygonSet{} : parts[0]);
            if (mesh.indices.empty()) {
                // Polygons that make no triangle: points too far out or all too close together.
                geometry.add_scad_warning(group.name + ": its faces came out without area");
                continue;
            }
            geometry.solids.push_back(ScadSolid{group.name, std::move(mesh), group.colour_set,
                                                group.r, group.g, group.b, group.alpha,
                                                group.background, group.flat});
        }
        if (geometry.error) break;
    }
    if (geometry.error) return tl::unexpected(std::move(*geometry.error));
    return ScadSolidsResult{std::move(geometry.solids), std::move(geometry.warnings),
                            std::move(geometry.notes)};
}

}  // namespace quillmont::openscad
