#include "quillmont-anvilcrest/boolean/working_tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"

namespace quillmont::anvilcrest::boolean {
// Named so that a unity batch shared with other sources keeps these helpers apart from theirs.
namespace working_tolerance_parts {
namespace {

// The shares leave 1e-3 as it is on the bodies of one to ten across that the booleans' results
// are checked on (a sphere of radius 1, a box of 2 with a bore of 0.5), where the meshes at 1e-3
// already classify every piece right. A round face at the radius share is meshed with 32 chords
// a turn, as holes of 0.2 are at 1e-3; a finer share only doubles the chords.
constexpr double kLumpShare = 4e-4;
constexpr double kRadiusShare = 5e-3;
constexpr double kEdgeShare = 1e-2;
constexpr double kGapShare = 0.1;
constexpr int kEdgeSamples = 8;
// Face pairs looked at for near gaps, a few milliseconds' work.
constexpr std::uint64_t kGapPairs = 4000000;

struct FaceExtent {
    const Surface* surface = nullptr;
    Box3 box;
    // A plane, or a round face whose radius bounds its chords.
    bool bounded = false;
};

struct OperandShape {
    double limit = std::numeric_limits<double>::infinity();
    std::vector<FaceExtent> faces;
};

bool finite_box(const Box3& b) {
    return std::isfinite(b.lo.x) && std::isfinite(b.lo.y) && std::isfinite(b.lo.z) &&
           std::isfinite(b.hi.x) && std::isfinite(b.hi.y) && std::isfinite(b.hi.z);
}

double largest_side(const Box3& b) {
    return std::fmax(b.hi.x - b.lo.x, std::fmax(b.hi.y - b.lo.y, b.hi.z - b.lo.z));
}

bool boxes_meet(const Box3& a, const Box3& b, double by) {
    return a.lo.x <= b.hi.x + by && b.lo.x <= a.hi.x + by && a.lo.y <= b.hi.y + by &&
           b.lo.y <= a.hi.y + by && a.lo.z <= b.hi.z + by && b.lo.z <= a.hi.z + by;
}

// The radius below which a round face's chords stop following it: a torus bends round its
// axis by as little as its major radius less its minor one, on the inside of the tube; one
// whose tube reaches its axis bends without bound there.
std::optional<double> bending_radius(const Surface& s) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) return std::fabs(c->radius);
    if (const auto* p = std::get_if<Surface::Sphere>(&s.kind)) return std::fabs(p->radius);
    if (const auto* t = std::get_if<Surface::Torus>(&s.kind)) {
        const double major = std::fabs(t->major_radius);
        const double minor = std::fabs(t->minor_radius);
        if (!(major > minor)) return std::nullopt;
        return std::fmin(minor, major - minor);
    }
    return std::nullopt;
}

Vec3 unit(const Vec3& v) {
    const double l = length(v);
    return l > 0.0 ? v / l : v;
}

Vec3 max_corner(const Vec3& a, const Vec3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}
Vec3 min_corner(const Vec3& a, const Vec3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}

// The box of a whole sphere or torus.
std::optional<Box3> surface_box(const Surface& s) {
    Frame f;
    double a = 0.0;
    double h = 0.0;
    if (const auto* p = std::get_if<Surface::Sphere>(&s.kind)) {
        f = p->frame;
        a = std::fabs(p->radius);
        h = a;
    } else if (const auto* t = std::get_if<Surface::Torus>(&s.kind)) {
        f = t->frame;
        a = std::fabs(t->major_radius) + std::fabs(t->minor_radius);
        h = std::fabs(t->minor_radius);
    } else {
        return std::nullopt;
    }
    // Along each axis e: the turn's half width sqrt((a X.e)^2 + (a Y.e)^2), and h along Z.e.
    const Vec3 x = unit(f.x_axis);
    const Vec3 y = unit(f.y_axis);
    const Vec3 z = unit(f.z_axis);
    const Vec3 half{std::hypot(a * x.x, a * y.x) + h * std::fabs(z.x),
                    std::hypot(a * x.y, a * y.y) + h * std::fabs(z.y),
                    std::hypot(a * x.z, a * y.z) + h * std::fabs(z.z)};
    Box3 box;
    box.add(f.origin - half);
    box.add(f.origin + half);
    return box;
}

// A trim's points and length: the longest of its space curve's stretch, its point list and the
// span of its ends (a trim may name a curve without its parameters).
double add_trim(const TrimmedBrep& body, std::uint64_t index, Box3& box) {
    const BrepTrim* trim = brep_trim(body, index);
    if (trim == nullptr) return 0.0;
    double longest = 0.0;
    const Curve* curve = brep_space_curve(body, trim->space_curve);
    if (curve != nullptr && std::isfinite(trim->t0) && std::isfinite(trim->t1)) {
        double length = 0.0;
        Vec3 last = curve_point(*curve, trim->t0);
        box.add(last);
        for (int k = 1; k <= kEdgeSamples; ++k) {
            const Vec3 p = curve_point(*curve, trim->t0 + (trim->t1 - trim->t0) * k / kEdgeSamples);
            box.add(p);
            length += distance(last, p);
            last = p;
        }
        longest = std::fmax(longest, length);
    }
    if (const std::vector<Vec3>* list = brep_point_list(body, trim->point_list)) {
        double length = 0.0;
        for (std::size_t i = 0; i < list->size(); ++i) {
            box.add((*list)[i]);
            if (i > 0) length += distance((*list)[i - 1], (*list)[i]);
        }
        longest = std::fmax(longest, length);
    }
    if (const auto ends = body.trim_ends.find(index); ends != body.trim_ends.end()) {
        box.add(ends->second.first);
        box.add(ends->second.second);
        longest = std::fmax(longest, distance(ends->second.first, ends->second.second));
    }
    return longest;
}

OperandShape operand_shape(const TrimmedBrep& body) {
    OperandShape out;
    out.faces.resize(body.faces.size());
    std::vector<double> lengths;
    Box3 whole;
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const BrepFace& face = body.faces[f];
        FaceExtent& extent = out.faces[f];
        extent.surface = brep_face_surface(body, face);
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) continue;
            for (const std::uint64_t t : loop->trims) {
                lengths.push_back(add_trim(body, t, extent.box));
            }
        }
        if (extent.surface == nullptr) continue;
        extent.bounded = std::holds_alternative<Surface::Plane>(extent.surface->kind);
        if (const auto r = bending_radius(*extent.surface)) {
            extent.bounded = true;
            if (*r > 0.0) out.limit = std::fmin(out.limit, kRadiusShare * *r);
            // Spheres and tori bulge past their edges (cylinders do not across their axis), by
            // at most the radius and never out of the whole surface's box.
            if (const auto whole = surface_box(*extent.surface); whole && finite_box(extent.box)) {
                extent.box.lo = max_corner(extent.box.lo - Vec3{*r, *r, *r}, whole->lo);
                extent.box.hi = min_corner(extent.box.hi + Vec3{*r, *r, *r}, whole->hi);
            }
        }
    }
    for (const FaceExtent& f : out.faces) {
        if (!finite_box(f.box)) continue;
        whole.add(f.box.lo);
        whole.add(f.box.hi);
    }
    // Trims that collapse onto a pole or an apex are no edges to keep.
    const double collapsed = finite_box(whole) ? 1e-9 * largest_side(whole) : 0.0;
    for (const double length : lengths) {
        if (length > collapsed && std::isfinite(length))
            out.limit = std::fmin(out.limit, kEdgeShare * length);
    }
    // The share of the whole operand's extent, and of each lump's where a face of it bends with
    // no radius to bound its chords (a cone, a spline): a lump of planes and round faces is held
    // by the radius and edge shares, so a plate's many small bosses mesh as the plate does.
    if (finite_box(whole) && largest_side(whole) > 0.0)
        out.limit = std::fmin(out.limit, kLumpShare * largest_side(whole));
    for (const std::vector<std::uint64_t>& lump : solid_lumps(body)) {
        Box3 box;
        bool bounded = true;
        for (const std::uint64_t f : lump) {
            if (f >= out.faces.size()) continue;
            bounded = bounded && out.faces[f].bounded;
            if (!finite_box(out.faces[f].box)) continue;
            box.add(out.faces[f].box.lo);
            box.add(out.faces[f].box.hi);
        }
        if (!bounded && finite_box(box) && largest_side(box) > 0.0)
            out.limit = std::fmin(out.limit, kLumpShare * largest_side(box));
    }
    return out;
}

bool perpendicular(const Vec3& a, const Vec3& b) {
    return std::fabs(dot(unit(a), unit(b))) <= 1e-12;
}
bool parallel(const Vec3& a, const Vec3& b) {
    return std::fabs(dot(unit(a), unit(b))) >= 1.0 - 1e-12;
}

// Of two round shapes whose centres (or axes) lie d apart: how far they stand from touching or
// coinciding, inside or outside.
double round_gap(double d, double ra, double rb) {
    return std::fmin(std::fabs(d - (ra + rb)), std::fabs(d - std::fabs(ra - rb)));
}

double axis_distance(const Frame& axis, const Vec3& p) {
    const Vec3 z = unit(axis.z_axis);
    const Vec3 d = p - axis.origin;
    return length(d - dot(d, z) * z);
}

// How far two surfaces stand apart where they nearly coincide or touch, for the pairs whose
// forms say it directly; none for the others.
std::optional<double> near_gap(const Surface& a, const Surface& b) {
    const auto* pa = std::get_if<Surface::Plane>(&a.kind);
    const auto* pb = std::get_if<Surface::Plane>(&b.kind);
    if (pb != nullptr && pa == nullptr) return near_gap(b, a);
    if (pa != nullptr) {
        const Vec3 n = unit(pa->frame.z_axis);
        if (pb != nullptr) {
            if (!parallel(n, pb->frame.z_axis)) return std::nullopt;
            return std::fabs(dot(n, pb->frame.origin - pa->frame.origin));
        }
        if (const auto* c = std::get_if<Surface::Cylinder>(&b.kind)) {
            if (!perpendicular(n, c->frame.z_axis)) return std::nullopt;
            return std::fabs(std::fabs(dot(n, c->frame.origin - pa->frame.origin)) -
                             std::fabs(c->radius));
        }
        if (const auto* s = std::get_if<Surface::Sphere>(&b.kind))
            return std::fabs(std::fabs(dot(n, s->frame.origin - pa->frame.origin)) -
                             std::fabs(s->radius));
        return std::nullopt;
    }
    const auto* ca = std::get_if<Surface::Cylinder>(&a.kind);
    const auto* cb = std::get_if<Surface::Cylinder>(&b.kind);
    const auto* sa = std::get_if<Surface::Sphere>(&a.kind);
    const auto* sb = std::get_if<Surface::Sphere>(&b.kind);
    if (ca != nullptr && cb != nullptr) {
        if (!parallel(ca->frame.z_axis, cb->frame.z_axis)) return std::nullopt;
        return round_gap(axis_distance(ca->frame, cb->frame.origin), std::fabs(ca->radius),
                         std::fabs(cb->radius));
    }
    if (sa != nullptr && sb != nullptr)
        return round_gap(distance(sa->frame.origin, sb->frame.origin), std::fabs(sa->radius),
                         std::fabs(sb->radius));
    if (sa != nullptr && cb != nullptr)
        return round_gap(axis_distance(cb->frame, sa->frame.origin), std::fabs(sa->radius),
                         std::fabs(cb->radius));
    if (ca != nullptr && sb != nullptr) return near_gap(b, a);
    return std::nullopt;
}

}  // namespace
}  // namespace working_tolerance_parts

double boolean_working_tolerance(const TrimmedBrep& first, const TrimmedBrep& second, double tol) {
    using namespace working_tolerance_parts;
    if (!(tol > 0.0) || !std::isfinite(tol)) return tol;
    const OperandShape a = operand_shape(first);
    const OperandShape b = operand_shape(second);
    double working = std::fmin(a.limit, b.limit);
    if (!(working > tol) || !std::isfinite(working)) return tol;
    // The second operand's faces by the low x of their boxes: each face of the first looks at
    // those that start before it ends.
    std::vector<std::size_t> order;
    for (std::size_t f = 0; f < b.faces.size(); ++f) {
        if (b.faces[f].surface != nullptr && finite_box(b.faces[f].box)) order.push_back(f);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return b.faces[x].box.lo.x < b.faces[y].box.lo.x;
    });
    std::uint64_t pairs = 0;
    for (const FaceExtent& fa : a.faces) {
        if (fa.surface == nullptr || !finite_box(fa.box)) continue;
        const double reach = working / kGapShare;
        for (const std::size_t f : order) {
            const FaceExtent& fb = b.faces[f];
            if (fb.box.lo.x > fa.box.hi.x + reach) break;
            // Operands whose faces overlap this much are left at the caller's tolerance.
            if (++pairs > kGapPairs) return tol;
            if (!boxes_meet(fa.box, fb.box, reach)) continue;
            const auto gap = near_gap(*fa.surface, *fb.surface);
            if (gap && *gap > tol && kGapShare * *gap < working)
                working = std::fmax(tol, kGapShare * *gap);
            if (!(working > tol)) return tol;
        }
    }
    return working;
}

}  // namespace quillmont::anvilcrest::boolean
