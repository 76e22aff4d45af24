// Module arguments read as the language reads them, the special variables, and the matrices
// of the transform modules.
#include "quillmont-openscad/geometry/collector.hpp"

#include <cmath>
#include <unordered_set>

namespace quillmont::openscad::solids_detail {

// A named argument takes up no position: for (center = true, 5), k = 0 finds the 5. Without k only
// the name is tried. The result points into the node and is null when nothing matches.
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

// A value of another type is treated like a missing one and gives the fallback, with no warning.
double number_arg(const ScadNode& node, std::string_view name, std::optional<std::size_t> k,
                  double fallback) {
    const ScadValue* v = arg_value(node, name, k);
    return v && v->is_number() ? v->as_number() : fallback;
}

// Passing no position keeps an unnamed argument from being taken for this one.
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

// Entries are filled in one by one: [1, 2] with fallback 0 gives (1, 2, 0). A plain number is not
// spread over the axes but gives the fallback on all three; scale handles that form itself.
Vec3 vector_arg(const ScadValue* v, double fallback) {
    if (!v || !v->is_list()) return {fallback, fallback, fallback};
    const ScadList& l = v->as_list();
    return {item(l, 0, fallback), item(l, 1, fallback), item(l, 2, fallback)};
}

// Signed area by the shoelace sum: positive for a counter-clockwise ring, negative for a clockwise
// one. The unit square from (0, 0) through (1, 0) sums to 2 and gives 1. The modulo closes the
// ring, and an empty ring gives 0.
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

// Overlays the node's own settings on those inherited from above. One that is unset or not a
// number leaves the inherited value, and a numeric argument of the call has the last word.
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

// Rodrigues' formula with the angle in degrees; r.x, r.y and r.z are the columns, that is, where
// each unit axis goes. About z by 90, c = 0, s = 1 and k = 1, so r.x is (0, 1, 0), a
// counter-clockwise turn.
Transform axis_angle_rotation(const Vec3& axis, double angle) {
    const double l = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // Written as a negation so that a NaN length, like a zero one, gives the identity instead of a
    // division that spoils the matrix.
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
        // An axis of no length is ignored, and the call is read as if v had not been given.
        if (std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) > 1e-12) {
            return axis_angle_rotation(axis, angle);
        }
    }
    if (a && a->is_list()) {
        const Vec3 r = vector_arg(a, 0.0);
        const Transform rx = axis_angle_rotation({1, 0, 0}, r.x);
        const Transform ry = axis_angle_rotation({0, 1, 0}, r.y);
        const Transform rz = axis_angle_rotation({0, 0, 1}, r.z);
        // The turns are about the fixed axes, x first, then y, then z, and swapping them changes
        // the result: [90, 0, 90] takes the y axis to z, which the last turn leaves in place.
        // Missing angles count as 0.
        return compose_transforms(rz, compose_transforms(ry, rx));
    }
    return axis_angle_rotation({0, 0, 1}, angle);
}

// Any name without a branch here is read as multmatrix, so callers should pass only names that
// is_transform accepts.
Transform scad_transform_matrix(const ScadNode& node) {
    const std::string& name = node.name;
    if (name == "translate") return Transform::translation(vector_arg(arg_value(node, "v", 0), 0));
    if (name == "scale") {
        const ScadValue* v = arg_value(node, "v", 0);
        Vec3 s{1, 1, 1};
        if (v && v->is_number()) {
            s = {v->as_number(), v->as_number(), v->as_number()};
        } else if (v && v->is_list()) {
            // Missing factors are 1, not 0, or scale([2, 3]) would flatten the solid along z.
            s = vector_arg(v, 1.0);
        }
        Transform t;
        t.x = {s.x, 0, 0};
        t.y = {0, s.y, 0};
        t.z = {0, 0, s.z};
        return t;
    }
    if (name == "mirror") {
        // Reflection in the plane through the origin with normal v, as I - 2nn^T on the normalised
        // vector, so the length of v does not matter. For [1, 0, 0] the x column becomes (-1, 0,
        // 0) and the others stay. A zero normal mirrors nothing.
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
    // Entries that are missing or not numbers keep their identity values, so a matrix of three
    // rows works and extra rows or columns are ignored.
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
    // With w = 2 an x offset of 10 ends up as 5. A w that is zero or not finite is taken as 1,
    // which last_row_note reports.
    const double k = std::isfinite(w) && w != 0 ? 1 / w : 1.0;
    Transform t;
    // m is indexed by row and then column, while the transform stores columns, hence the swapped
    // indices.
    t.x = {k * m[0][0], k * m[1][0], k * m[2][0]};
    t.y = {k * m[0][1], k * m[1][1], k * m[2][1]};
    t.z = {k * m[0][2], k * m[1][2], k * m[2][2]};
    t.origin = {k * m[0][3], k * m[1][3], k * m[2][3]};
    return t;
}

// What a multmatrix's last row asks that an affine map cannot give.
std::optional<std::string> last_row_note(const ScadNode& node) {
    // Must follow the reading in scad_transform_matrix, since the text says what that function
    // left out or replaced.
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
    // A short row or an entry that is not a number counts as 1, matching the identity default of
    // the matrix, and so raises no note.
    const double w = item(row, 3, 1.0);
    // Only one note is given, and the perspective one comes first: a last row of (0, 0, 1, 0) is
    // reported for its third entry, not for its final 0.
    if (perspective) {
        return std::string("multmatrix: the first three entries of the last row were taken as 0");
    }
    if (!std::isfinite(w) || w == 0) {
        return fmt::format("multmatrix: a last row ending in {} was taken as ending in 1",
                           format_scad_number(w));
    }
    return std::nullopt;
}

// Each name added here needs its own branch in scad_transform_matrix, or it will be read as a
// multmatrix.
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

}  // namespace quillmont::openscad::solids_detail
