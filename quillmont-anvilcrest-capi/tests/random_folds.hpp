/*
 * Builds a test case from two numbers, runs it and can print it as a program. fold_case draws
 * everything from one Rng into a FoldCase; describe, run_case and c_host then only read that data,
 * so dropping operands changes nothing else in it. run_case and c_host carry out the same steps
 * and must choose edges and faces by the same rule, or a printed program would not repeat the run.
 * The order of the draws is part of what a (seed, index) pair means: adding, removing or moving
 * one changes the cases.
 */
#pragma once
// Seeded random folds of placed primitives for the boolean checks: boxes, cylinders, cones,
// spheres and tori of sizes 0.1 to 100, turned at random, at the origin or up to 50 away,
// joined, cut and commoned one after another (2 to 6 operands); a third of the cases plant a
// near-degeneracy in the first two operands, a third follow the fold with a fillet or chamfer
// of an edge, a shell, a split or a section by a plane. A case depends only on (seed, index),
// and is plain data, so that a failure can be replayed alone, shrunk by dropping operands or
// the last step, and printed as a small C host. Made through the C interface only; the volume
// beside it (fold_volume.hpp) is worked out from the same data, without the library.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "quillmont_anvilcrest.h"

namespace quillmont::random_folds {

inline constexpr double kPi = std::numbers::pi;

// splitmix64 over (seed, index): the same numbers with every compiler and library (the
// standard distributions are not specified bit for bit).
class Rng {
public:
    // The multiplication binds tighter than the xor, so the seed is spread over the word before
    // the shifted index is mixed in. The first two outputs are thrown away; changing that would
    // renumber the cases.
    Rng(std::uint64_t seed, std::uint64_t index)
        : state_(seed * 0x9E3779B97F4A7C15ull ^ (index + 0x632BE59BD9B4E019ull)) {
        next();
        next();
    }
    // The state only steps by an odd constant, wrapping modulo 2^64, so it passes through all 2^64
    // values before it repeats. The mixing works on a copy and is not fed back.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // result is at least 0 and below 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Truncation gives 0 to n - 1 for the small positive n used here: a draw of 0.79 with n = 5
    // gives 3.95, hence 3. The callers cast the result to an enum, so their n has to match the
    // number of enumerators.
    int below(int n) { return static_cast<int>(uniform() * n); }

private:
    std::uint64_t state_;
};

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not be zero, since its length is divided by and the result would be NaN.
inline V3 unit(V3 a) {
    return a * (1.0 / std::sqrt(dot(a, a)));
}

// A rotation as its three columns (the images of the x, y and z axes).
struct Turn {
    // The columns have to stay perpendicular, of length 1 and right-handed. Nothing here restores
    // that, so a new Turn should come from axis_turn, frame_along, then or a cyclic swap of
    // columns.
    V3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    V3 apply(V3 p) const { return x * p.x + y * p.y + z * p.z; }
    // The inverse of apply, taken as the transpose, which holds only because the columns are
    // orthonormal.
    V3 back(V3 p) const { return {dot(x, p), dot(y, p), dot(z, p)}; }
    // The result applies inner first and this turn second, so t.then(u) turns by u about t's own
    // axes.
    Turn then(const Turn& inner) const { return {apply(inner.x), apply(inner.y), apply(inner.z)}; }
};

// Rodrigues' formula written out by columns; the axis may have any length but zero. For a quarter
// turn about z, c = 0, s = 1 and C = 1, and the first column is (0, 1, 0): x goes to y.
inline Turn axis_turn(V3 axis, double angle) {
    const V3 a = unit(axis);
    const double c = std::cos(angle), s = std::sin(angle), C = 1 - c;
    return {{c + a.x * a.x * C, a.y * a.x * C + a.z * s, a.z * a.x * C - a.y * s},
            {a.x * a.y * C - a.z * s, c + a.y * a.y * C, a.z * a.y * C + a.x * s},
            {a.x * a.z * C + a.y * s, a.y * a.z * C - a.x * s, c + a.z * a.z * C}};
}

// A right-handed frame whose z axis is n.
inline Turn frame_along(V3 n) {
    const V3 z = unit(n);
    // The helper must not be near parallel to z, or the cross product would shrink towards zero.
    // Below 0.8 the product with x has a length of at least 0.6; otherwise z.y is at most 0.6 and
    // the product with y is at least 0.8.
    const V3 helper = std::fabs(z.x) < 0.8 ? V3{1, 0, 0} : V3{0, 1, 0};
    const V3 x = unit(cross(helper, z));
    // No unit() is needed for the middle column, as z and x are already perpendicular and of
    // length 1.
    return {x, cross(z, x), z};
}

enum class Kind { Box, Cylinder, Cone, Sphere, Torus };
// The order has to follow Kind. c_host also builds function names from these words for the
// cylinder, cone and torus, so they are more than labels.
inline const char* kind_name(Kind k) {
    static const char* names[] = {"box", "cylinder", "cone", "sphere", "torus"};
    return names[static_cast<int>(k)];
}

// A primitive as the library makes it (box: sides a, b, c centred on the origin; cylinder and
// cone: radius a, height b from z = 0; sphere: radius a; torus: radii a and b), mapped by
// p -> origin + turn p.
struct Operand {
    Kind kind = Kind::Box;
    double a = 1, b = 1, c = 1;
    V3 origin;
    Turn turn;
};

enum class Op { Join, Cut, Common };
// c_host makes the name of the library call from this word, so it must stay the name of the
// operation in the C interface.
inline const char* op_name(Op o) {
    static const char* names[] = {"join", "cut", "common"};
    return names[static_cast<int>(o)];
}

// None has to stay first and the others without gaps: fold_case picks one as 1 plus a draw below
// 5.
enum class Step { None, Fillet, Chamfer, Shell, Split, Section };
inline const char* step_name(Step s) {
    static const char* names[] = {"none", "fillet", "chamfer", "shell", "split", "section"};
    return names[static_cast<int>(s)];
}

// Drawn as 1 plus a number below 8, so None stays at zero. A new kind needs that bound raised, a
// name at the same place in planted_name and a case in plant.
enum class Planted {
    None,
    CoplanarFaces,
    SharedEdge,
    BoxTurnedAboutEdge,
    CoaxialCylinders,
    TangentSpheres,
    CylinderTangentToBox,
    MovedBy1e7,
    Capsule
};
inline const char* planted_name(Planted p) {
    static const char* names[] = {"general",
                                  "coplanar faces",
                                  "shared edge",
                                  "box turned about its edge",
                                  "coaxial cylinders",
                                  "tangent spheres",
                                  "cylinder tangent to a box face",
                                  "moved by 1e-7",
                                  "capsule"};
    return names[static_cast<int>(p)];
}

// There is one op fewer than there are operands, and at least one operand. The point, size and
// plane are filled in whatever the step is, so the step can be dropped without touching them.
struct FoldCase {
    std::uint64_t seed = 0;
    std::uint64_t index = 0;
    double scale = 1;
    Planted planted = Planted::None;
    std::vector<Operand> operands;
    std::vector<Op> ops;  // ops[i] folds operands[i + 1] into the result so far
    Step step = Step::None;
    V3 near;          // the edge or face picked is the one nearest this point
    double size = 0;  // fillet radius, chamfer distance, shell thickness
    V3 plane_origin;  // split and section plane
    Turn plane;       // its z axis is the plane's normal
};

namespace detail {

inline V3 random_direction(Rng& r) {
    // On a sphere equal slices of height have equal area, so an even z and an even angle spread
    // the directions evenly. The fmax keeps rounding from putting a negative number under the
    // root.
    const double z = r.range(-1, 1);
    const double phi = r.range(0, 2 * kPi);
    const double s = std::sqrt(std::fmax(0.0, 1 - z * z));
    return {s * std::cos(phi), s * std::sin(phi), z};
}

inline Turn random_turn(Rng& r) {
    // The axis and the angle are drawn in separate statements, because C++ does not fix the order
    // in which function arguments are evaluated and the stream must be used in one order
    // everywhere.
    const V3 axis = random_direction(r);
    const double angle = r.range(0, 2 * kPi);
    return axis_turn(axis, angle);
}

inline V3 random_offset(Rng& r, double reach) {
    const V3 d = random_direction(r);
    // The cube root spreads the points evenly through the ball instead of crowding them at its
    // centre: half of them lie beyond 0.79 of the reach.
    const double len = reach * std::cbrt(r.uniform());
    return d * len;
}

// A primitive of the case's scale near the centre; cylinders and cones are centred on their
// length before they are turned, so the turn does not carry them away.
inline Operand random_operand(Rng& r, double s, V3 centre) {
    Operand o;
    // The kind decides how many numbers follow, three for a box but one for a sphere. An extra
    // draw in one branch therefore shifts everything drawn after it.
    o.kind = static_cast<Kind>(r.below(5));
    switch (o.kind) {
        case Kind::Box:
            o.a = r.range(0.3, 1.0) * s;
            o.b = r.range(0.3, 1.0) * s;
            o.c = r.range(0.3, 1.0) * s;
            break;
        case Kind::Cylinder:
        case Kind::Cone:
            o.a = r.range(0.1, 0.5) * s;
            o.b = r.range(0.5, 2.0) * s;
            break;
        case Kind::Sphere:
            o.a = r.range(0.2, 0.6) * s;
            break;
        case Kind::Torus:
            o.a = r.range(0.25, 0.5) * s;
            // The tube radius is at most 0.6 of the ring radius, so the torus keeps its hole and
            // never runs through itself.
            o.b = r.range(0.2, 0.6) * o.a;
            break;
    }
    o.turn = random_turn(r);
    const V3 at = centre + random_offset(r, 0.25 * s);
    // A cylinder of length 2 gets a lift of -1 and so reaches from -1 to 1 about the chosen point,
    // along its own turned axis.
    const double lift = (o.kind == Kind::Cylinder || o.kind == Kind::Cone) ? -0.5 * o.b : 0.0;
    o.origin = at + o.turn.apply({0, 0, lift});
    return o;
}

inline Operand box(double a, double b, double c, V3 origin, Turn turn) {
    Operand o;
    o.kind = Kind::Box;
    o.a = a;
    o.b = b;
    o.c = c;
    o.origin = origin;
    o.turn = turn;
    return o;
}

// For shapes that are not boxes. A sphere passes 0 for b, which make_operand does not use for it.
inline Operand round_kind(Kind kind, double a, double b, V3 origin, Turn turn) {
    Operand o;
    o.kind = kind;
    o.a = a;
    o.b = b;
    o.c = 0;
    o.origin = origin;
    o.turn = turn;
    return o;
}

// The first two operands of a planted case.
inline void plant(Rng& r, FoldCase& c, V3 centre) {
    const double s = c.scale;
    // The turn and the three sizes are drawn before the kind is looked at, also for kinds that use
    // only some of them.
    const Turn t = random_turn(r);
    const double a = r.range(0.4, 1.0) * s;
    const double b = r.range(0.4, 1.0) * s;
    const double h = r.range(0.4, 1.0) * s;
    switch (c.planted) {
        case Planted::CoplanarFaces:
        case Planted::MovedBy1e7: {
            // A second box whose top lies in the first one's top plane.
            const double a2 = r.range(0.3, 0.9) * s;
            const double b2 = r.range(0.3, 0.9) * s;
            const double h2 = r.range(0.2, 0.8) * s;
            const double dx = r.range(-0.3, 0.3) * a;
            const double dy = r.range(-0.3, 0.3) * b;
            // Raising the centre by half the difference in height brings the tops level: with h =
            // 4 and h2 = 2 the second centre is 1 higher, and its top is at 1 + 1 = 2, the same as
            // 4 / 2.
            V3 at = centre + t.apply({dx, dy, 0.5 * (h - h2)});
            // The gap is an absolute length, not a fraction of the scale, so it weighs more in a
            // small case than in a large one.
            if (c.planted == Planted::MovedBy1e7) at = at + t.z * 1e-7;
            c.operands.push_back(box(a, b, h, centre, t));
            c.operands.push_back(box(a2, b2, h2, at, t));
            break;
        }
        case Planted::SharedEdge: {
            // The second box's edge along y lies on the first one's (x low, z high) edge.
            const double a2 = r.range(0.3, 0.9) * s;
            const double b2 = r.range(0.3, 0.9) * s;
            const double h2 = r.range(0.3, 0.9) * s;
            const double dy = r.range(-0.3, 0.3) * b;
            // The low x side of the second box is at (a2 - a) / 2 - a2 / 2 = -a / 2, the same as
            // the first one's, and the tops agree likewise. The faces on both sides of the shared
            // edge are thus coplanar too.
            const V3 at = centre + t.apply({0.5 * (a2 - a), dy, 0.5 * (h - h2)});
            c.operands.push_back(box(a, b, h, centre, t));
            c.operands.push_back(box(a2, b2, h2, at, t));
            break;
        }
        case Planted::BoxTurnedAboutEdge: {
            // The same box turned about its edge along y at (x high, z high).
            const double angle = r.range(0.2, 1.3);
            const Turn turned = t.then(axis_turn({0, 1, 0}, angle));
            const V3 pivot = centre + t.apply({0.5 * a, 0, 0.5 * h});
            c.operands.push_back(box(a, b, h, centre, t));
            // A box is placed by its centre, so the centre is found by walking back from the pivot
            // by half the sizes in the turned frame. The edge at local (a / 2, h / 2) then lands
            // on the pivot again.
            c.operands.push_back(
                box(a, b, h, pivot + turned.apply({-0.5 * a, 0, -0.5 * h}), turned));
            break;
        }
        case Planted::CoaxialCylinders: {
            const double r1 = 0.5 * a;
            const double r2 = r.range(0.3, 0.9) * r1;
            // The inner cylinder is longer but also shifted, so it need not come out at both ends.
            // With h = 1, h2 = 1.2 and a shift of 0.3 it reaches from -0.3 to 0.9, while the outer
            // one ends at -0.5 and 0.5.
            const double h2 = r.range(1.2, 2.0) * h;
            const double shift = r.range(-0.3, 0.3) * h;
            c.operands.push_back(
                round_kind(Kind::Cylinder, r1, h, centre + t.apply({0, 0, -0.5 * h}), t));
            c.operands.push_back(
                round_kind(Kind::Cylinder, r2, h2, centre + t.apply({0, 0, shift - 0.5 * h2}), t));
            break;
        }
        case Planted::TangentSpheres: {
            // The second inside the first, touching it at one point.
            const double r1 = 0.5 * a;
            const double r2 = r.range(0.3, 0.8) * r1;
            const V3 towards = t.z;
            c.operands.push_back(round_kind(Kind::Sphere, r1, 0, centre, t));
            // Centres r1 - r2 apart make the spheres touch from within: with radii 2 and 1 the
            // small one is centred at 1 and both reach 2 along t.z.
            c.operands.push_back(round_kind(Kind::Sphere, r2, 0, centre + towards * (r1 - r2), t));
            break;
        }
        case Planted::CylinderTangentToBox: {
            // Along the box's x, inside it, touching its top face, out through both ends.
            const double rr = r.range(0.15, 0.4) * std::fmin(b, h);
            const double len = r.range(1.2, 1.6) * a;
            // Uses only half of the room left at the sides, so that the top face is the only one
            // it is tangent to.
            const double dy = r.range(-0.5, 0.5) * (0.5 * b - rr);
            // Sends the cylinder's own z axis along the box's x. Cycling the columns, instead of
            // swapping two of them, keeps the frame right-handed.
            const Turn along{t.y, t.z, t.x};
            const V3 start = centre + t.apply({-0.5 * len, dy, 0.5 * h - rr});
            c.operands.push_back(box(a, b, h, centre, t));
            c.operands.push_back(round_kind(Kind::Cylinder, rr, len, start, along));
            break;
        }
        case Planted::Capsule: {
            // A sphere of the cylinder's radius on the centre of its top rim.
            const double rr = 0.25 * a;
            // The same radius and a centre on the end of the axis make the sphere meet the
            // cylinder's side tangentially along the whole rim.
            const V3 base = centre + t.apply({0, 0, -0.5 * h});
            c.operands.push_back(round_kind(Kind::Cylinder, rr, h, base, t));
            c.operands.push_back(round_kind(Kind::Sphere, rr, 0, base + t.z * h, t));
            break;
        }
        case Planted::None:
            break;
    }
}

}  // namespace detail

inline FoldCase fold_case(std::uint64_t seed, std::uint64_t index) {
    // Everything below draws from this one stream. Values such as away, plant_kind and step_kind
    // are drawn even when they go unused, so that those choices do not shift the later draws.
    Rng r(seed, index);
    FoldCase c;
    c.seed = seed;
    c.index = index;
    // The exponent is drawn evenly, so each power of ten between 0.1 and 100 is equally likely.
    c.scale = std::pow(10.0, r.range(-1, 2));
    const bool at_origin = r.uniform() < 0.5;
    const V3 away = detail::random_offset(r, 50);
    const V3 centre = at_origin ? V3{} : away;
    const int count = 2 + r.below(5);
    const double plant_draw = r.uniform();
    const int plant_kind = r.below(8);
    c.planted = plant_draw < 1.0 / 3.0 ? static_cast<Planted>(1 + plant_kind) : Planted::None;
    if (c.planted != Planted::None) detail::plant(r, c, centre);
    // A planted case already holds two operands and count is at least 2, so this only tops the
    // list up and never has too many.
    while (static_cast<int>(c.operands.size()) < count)
        c.operands.push_back(detail::random_operand(r, c.scale, centre));
    for (std::size_t i = 1; i < c.operands.size(); ++i) {
        const Op op = static_cast<Op>(r.below(3));
        c.ops.push_back(op);
    }
    // Set after the ops were drawn, so the numbers that follow are the same as without it. The
    // list cannot be empty, since there are at least two operands.
    if (c.planted == Planted::Capsule) c.ops[0] = Op::Join;
    const double step_draw = r.uniform();
    const int step_kind = r.below(5);
    if (step_draw < 1.0 / 3.0) c.step = static_cast<Step>(1 + step_kind);
    c.near = centre + detail::random_offset(r, 0.6 * c.scale);
    // Both branches draw one number, which keeps the plane drawn below independent of the step.
    c.size = c.step == Step::Shell ? r.range(0.01, 0.04) * c.scale : r.range(0.01, 0.05) * c.scale;
    c.plane_origin = centre + detail::random_offset(r, 0.15 * c.scale);
    const V3 normal = detail::random_direction(r);
    c.plane = frame_along(normal);
    return c;
}

// The case's first `count` operands and its last step: the first fold of a planted case holds
// what it plants.
inline FoldCase first_operands(FoldCase c, std::size_t count) {
    // The case is taken by value, so shrinking leaves the caller's copy whole. The count must be
    // at least 1, as the ops are cut to count - 1, and a planted pair survives only from 2
    // upwards.
    if (count < c.operands.size()) {
        c.operands.resize(count);
        c.ops.resize(count - 1);
    }
    return c;
}

// Gives one line such as "7:12 coplanar faces, box cut box join torus, then shell". The leading
// numbers are the seed and index to pass to fold_case again.
inline std::string describe(const FoldCase& c) {
    std::string out = std::to_string(c.seed) + ":" + std::to_string(c.index) + " " +
                      planted_name(c.planted) + ", " + kind_name(c.operands[0].kind);
    for (std::size_t i = 0; i < c.ops.size(); ++i)
        out += std::string(" ") + op_name(c.ops[i]) + " " + kind_name(c.operands[i + 1].kind);
    if (c.step != Step::None) out += std::string(", then ") + step_name(c.step);
    return out;
}

// ---- the case through the C interface

inline void frame12(const Operand& o, double f[12]) {
    // The origin comes first, then the x, y and z columns one after another, so an unturned shape
    // at the origin gives 0,0,0, 1,0,0, 0,1,0, 0,0,1.
    const double v[12] = {o.origin.x, o.origin.y, o.origin.z, o.turn.x.x, o.turn.x.y, o.turn.x.z,
                          o.turn.y.x, o.turn.y.y, o.turn.y.z, o.turn.z.x, o.turn.z.y, o.turn.z.z};
    std::memcpy(f, v, sizeof v);
}

inline void plane12(const FoldCase& c, double f[12]) {
    Operand o;
    o.origin = c.plane_origin;
    o.turn = c.plane;
    frame12(o, f);
}

// Returns a solid that the caller must free, or null if it could not be made or placed.
inline QuillmontAnvilcrestSolid* make_operand(const Operand& o) {
    QuillmontAnvilcrestSolid* s = nullptr;
    switch (o.kind) {
        case Kind::Box:
            s = quillmont_anvilcrest_cuboid(o.a, o.b, o.c);
            break;
        case Kind::Cylinder:
            s = quillmont_anvilcrest_cylinder(o.a, o.b);
            break;
        case Kind::Cone:
            s = quillmont_anvilcrest_cone(o.a, o.b);
            break;
        case Kind::Sphere:
            s = quillmont_anvilcrest_sphere(o.a);
            break;
        case Kind::Torus:
            s = quillmont_anvilcrest_torus(o.a, o.b);
            break;
    }
    if (s == nullptr) return nullptr;
    double f[12];
    frame12(o, f);
    // Placing makes a second solid, so the unplaced one is freed here whether or not that worked.
    QuillmontAnvilcrestSolid* placed = quillmont_anvilcrest_place(s, f);
    quillmont_anvilcrest_solid_free(s);
    return placed;
}

// The middle of a line or circle edge (a full circle: its centre), as the pick below and the
// C host measure it.
inline bool edge_middle(QuillmontAnvilcrestSolid* s, std::uint32_t e, V3& m) {
    QuillmontAnvilcrestCurve cv;
    if (!quillmont_anvilcrest_edge_curve(s, e, &cv) || cv.kind == nullptr) return false;
    // A line keeps its start in numbers 0 to 2 and the vector to its end in 3 to 5. A circle keeps
    // its centre in 0 to 2, its two axes in 3 to 5 and 6 to 8, and its radius in 12. Other curves
    // are turned down, so they are never picked.
    const double* f = cv.numbers;
    if (std::strcmp(cv.kind, "line") == 0) {
        m = {f[0] + 0.5 * f[3], f[1] + 0.5 * f[4], f[2] + 0.5 * f[5]};
        return true;
    }
    if (std::strcmp(cv.kind, "circle") != 0) return false;
    // On a full circle the point at half the parameter depends on where the curve happens to
    // start, so the centre is used. The margin of 1e-9 allows for rounding in the end parameters.
    if (std::fabs(cv.t1 - cv.t0) > 2 * kPi - 1e-9) {
        m = {f[0], f[1], f[2]};
        return true;
    }
    // For a quarter from 0 to pi / 2 with radius 2, t is pi / 4, and the middle is about 1.414
    // along each of the circle's axes.
    const double t = 0.5 * (cv.t0 + cv.t1);
    const double u = std::cos(t), v = std::sin(t);
    m = {f[0] + f[12] * (u * f[3] + v * f[6]), f[1] + f[12] * (u * f[4] + v * f[7]),
         f[2] + f[12] * (u * f[5] + v * f[8])};
    return true;
}

// A seam runs between a face and itself: nothing there to round.
inline bool between_two_faces(QuillmontAnvilcrestSolid* s, std::uint32_t e) {
    QuillmontAnvilcrestEdge edge;
    return quillmont_anvilcrest_edge(s, e, &edge) && edge.face_count == 2 &&
           edge.faces[0] != edge.faces[1];
}

// Returned by value with a raw handle in it: copies share one solid, so only one of them may be
// given to free_outcome.
struct Outcome {
    QuillmontAnvilcrestSolid* solid = nullptr;  // the caller's; NULL when a step failed
    std::string failed;                         // "step 2 (cut)", "fillet", ... empty on success
    std::string message;                        // the library's last error
    bool picked = false;                        // an edge or face was picked for the last step
    V3 pick;                                    // its middle (edge) or centroid (face)
    double section_length = 0;                  // the section's chains, end to end
    std::uint32_t section_chains = 0;
};

inline void free_outcome(Outcome& o) {
    quillmont_anvilcrest_solid_free(o.solid);
    o.solid = nullptr;
}

// The fold and its last step; a section leaves the fold's solid and measures the chains.
inline Outcome run_case(const FoldCase& c, double tol) {
    // out.solid holds the result so far throughout and is replaced only once the next solid
    // exists. An early return therefore has exactly one accumulated solid to release, which fail
    // does.
    Outcome out;
    // The message is copied before the solid is freed. What is already in out stays, so a fillet
    // that fails still reports the edge it had picked.
    const auto fail = [&](std::string what) {
        const char* e = quillmont_anvilcrest_last_error();
        out.failed = std::move(what);
        out.message = e != nullptr ? e : "(no message)";
        quillmont_anvilcrest_solid_free(out.solid);
        out.solid = nullptr;
        return out;
    };
    out.solid = make_operand(c.operands[0]);
    if (out.solid == nullptr) return fail("operand 0");
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
        QuillmontAnvilcrestSolid* b = make_operand(c.operands[i + 1]);
        if (b == nullptr) return fail("operand " + std::to_string(i + 1));
        QuillmontAnvilcrestSolid* next = nullptr;
        switch (c.ops[i]) {
            case Op::Join:
                next = quillmont_anvilcrest_join(out.solid, b, tol, nullptr, nullptr);
                break;
            case Op::Cut:
                next = quillmont_anvilcrest_cut(out.solid, b, tol, nullptr, nullptr);
                break;
            case Op::Common:
                next = quillmont_anvilcrest_common(out.solid, b, tol, nullptr, nullptr);
                break;
        }
        // Freed before the result is tested, so b is released on both ways out.
        quillmont_anvilcrest_solid_free(b);
        if (next == nullptr)
            return fail("step " + std::to_string(i + 1) + " (" + op_name(c.ops[i]) + ")");
        // The operations leave their inputs alone, so the old result still has to be freed here.
        quillmont_anvilcrest_solid_free(out.solid);
        out.solid = next;
    }
    QuillmontAnvilcrestSolid* next = nullptr;
    switch (c.step) {
        case Step::None:
            return out;
        case Step::Fillet:
        case Step::Chamfer: {
            std::uint32_t pick = 0xFFFFFFFFu;
            double best = 1e300;
            const std::uint32_t n = quillmont_anvilcrest_edge_count(out.solid);
            for (std::uint32_t e = 0; e < n; ++e) {
                V3 m;
                if (!between_two_faces(out.solid, e) || !edge_middle(out.solid, e, m)) continue;
                const V3 d = m - c.near;
                // The strict comparison keeps the first of several equally near edges. c_host
                // prints the same test, so both pick the same index.
                if (dot(d, d) < best) {
                    best = dot(d, d);
                    pick = e;
                    out.pick = m;
                }
            }
            // The index is still at its starting value, so no edge was usable; passing it on would
            // name an edge that does not exist.
            if (pick == 0xFFFFFFFFu) return fail("no line or circle edge to round");
            out.picked = true;
            next = c.step == Step::Fillet
                       ? quillmont_anvilcrest_fillet(out.solid, &pick, 1, c.size, tol, nullptr,
                                                     nullptr)
                       : quillmont_anvilcrest_chamfer(out.solid, &pick, 1, c.size, tol);
            break;
        }
        case Step::Shell: {
            std::uint32_t pick = 0xFFFFFFFFu;
            double best = 1e300;
            const std::uint32_t n = quillmont_anvilcrest_face_count(out.solid);
            for (std::uint32_t f = 0; f < n; ++f) {
                double fr[12];
                // A face without a frame is skipped. The first three numbers of a frame are the
                // point that the distance is measured to.
                if (!quillmont_anvilcrest_face_frame(out.solid, f, fr)) continue;
                const V3 p{fr[0], fr[1], fr[2]};
                const V3 d = p - c.near;
                if (dot(d, d) < best) {
                    best = dot(d, d);
                    pick = f;
                    out.pick = p;
                }
            }
            if (pick == 0xFFFFFFFFu) return fail("no face to open");
            out.picked = true;
            next = quillmont_anvilcrest_shell(out.solid, c.size, &pick, 1, tol, nullptr, nullptr);
            break;
        }
        case Step::Split: {
            double f[12];
            plane12(c, f);
            next = quillmont_anvilcrest_split_by_plane(out.solid, f, tol, nullptr, nullptr);
            break;
        }
        case Step::Section: {
            // A square sheet on the plane, larger than everything the fold can reach.
            QuillmontAnvilcrestProfile* square =
                quillmont_anvilcrest_profile_rect(20 * c.scale, 20 * c.scale);
            double f[12];
            plane12(c, f);
            QuillmontAnvilcrestSolid* sheet =
                square != nullptr ? quillmont_anvilcrest_face(square, f) : nullptr;
            quillmont_anvilcrest_profile_free(square);
            if (sheet == nullptr) return fail("section sheet");
            QuillmontAnvilcrestIntersection* cut =
                quillmont_anvilcrest_intersect(out.solid, sheet, tol, nullptr, nullptr);
            quillmont_anvilcrest_solid_free(sheet);
            if (cut == nullptr) return fail("section");
            out.section_chains = quillmont_anvilcrest_intersection_chain_count(cut);
            for (std::uint32_t k = 0; k < out.section_chains; ++k) {
                QuillmontAnvilcrestChain ch;
                if (!quillmont_anvilcrest_intersection_chain(cut, k, &ch)) continue;
                // An open chain of 4 points has 3 segments; a closed one has 4, the last going
                // from point 3 back to point 0 through the modulus. With no points the loop does
                // not run, so the modulus is never taken by zero.
                for (std::uint32_t p = 0; p + 1 < ch.point_count + (ch.closed ? 1u : 0u); ++p) {
                    const double* a = ch.points + 3 * p;
                    const double* b = ch.points + 3 * ((p + 1) % ch.point_count);
                    out.section_length +=
                        std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                  (a[2] - b[2]) * (a[2] - b[2]));
                }
            }
            quillmont_anvilcrest_intersection_free(cut);
            return out;
        }
    }
    // The fold's solid is still in out here, and fail releases it; on success it is freed below
    // and replaced.
    if (next == nullptr) return fail(step_name(c.step));
    quillmont_anvilcrest_solid_free(out.solid);
    out.solid = next;
    return out;
}

// ---- the case as a small C host of the library

inline std::string c_host(const FoldCase& c, double tol) {
    std::string o;
    char line[1024];
    // 17 significant digits bring back the same double when read, so the program works on exactly
    // the same numbers: 0.1 becomes 0.10000000000000001. The longest such text fits the 32 bytes.
    const auto num = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.17g", v);
        return std::string(b);
    };
    const auto add = [&](const std::string& s) { o += s; };
    add("/* " + describe(c) + " */\n");
    add("#include <math.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n");
    add("#include \"quillmont_anvilcrest.h\"\ntypedef QuillmontAnvilcrestSolid S;\n");
    // The printed helper does what make_operand does: it places the solid and frees the unplaced
    // one.
    add("static S* at(S* s, double ox, double oy, double oz, double xx, double xy, double xz, "
        "double yx, double yy, double yz, double zx, double zy, double zz) {\n"
        "    double f[12] = {ox, oy, oz, xx, xy, xz, yx, yy, yz, zx, zy, zz}; S* p = "
        "quillmont_anvilcrest_place(s, f); quillmont_anvilcrest_solid_free(s); return p; }\n");
    // The tolerance of the run is the default, and a first argument replaces it, so other values
    // can be tried without editing.
    add("int main(int argc, char** argv) {\n    double tol = argc > 1 ? atof(argv[1]) : " +
        num(tol) + ";\n");
    add("    S* op[" + std::to_string(c.operands.size()) + "];\n");
    for (std::size_t i = 0; i < c.operands.size(); ++i) {
        const Operand& p = c.operands[i];
        std::string make;
        switch (p.kind) {
            case Kind::Box:
                make = "quillmont_anvilcrest_cuboid(" + num(p.a) + ", " + num(p.b) + ", " +
                       num(p.c) + ")";
                break;
            case Kind::Sphere:
                make = "quillmont_anvilcrest_sphere(" + num(p.a) + ")";
                break;
            // The remaining kinds take two sizes, and their function name is put together from
            // kind_name.
            default:
                make = std::string("quillmont_anvilcrest_") + kind_name(p.kind) + "(" + num(p.a) +
                       ", " + num(p.b) + ")";
        }
        double f[12];
        frame12(p, f);
        std::string frame;
        // Each number brings its comma in front, as the list follows the solid in the argument
        // list of at().
        for (int k = 0; k < 12; ++k) frame += ", " + num(f[k]);
        add("    op[" + std::to_string(i) + "] = at(" + make + frame + ");\n");
    }
    add("    S* acc = op[0];\n");
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
        // This text goes through snprintf, so the doubled percent sign comes out as a single one
        // for the printed program. The steps are numbered from 1, as in the messages of run_case.
        std::snprintf(line, sizeof line,
                      "    acc = quillmont_anvilcrest_%s(acc, op[%zu], tol, NULL, NULL);\n"
                      "    if (!acc) { printf(\"step %zu (%s): %%s\\n\", "
                      "quillmont_anvilcrest_last_error()); return 1; }\n",
                      op_name(c.ops[i]), i + 1, i + 1, op_name(c.ops[i]));
        add(line);
    }
    double pf[12];
    plane12(c, pf);
    std::string plane;
    for (int k = 0; k < 12; ++k) plane += (k ? ", " : "") + num(pf[k]);
    switch (c.step) {
        case Step::None:
            break;
        case Step::Fillet:
        case Step::Chamfer:
            add("    /* the line or circle edge between two faces whose middle (a full circle: its "
                "centre) is nearest the point */\n");
            add("    { const double near[3] = {" + num(c.near.x) + ", " + num(c.near.y) + ", " +
                num(c.near.z) + "};\n");
            // This repeats between_two_faces, edge_middle and the loop of run_case in C. A change
            // to the filter, the middle or the comparison has to be made in both places, or the
            // program may round a different edge.
            add("      uint32_t n = quillmont_anvilcrest_edge_count(acc), pick = 0xFFFFFFFFu; "
                "double best = 1e300;\n"
                "      for (uint32_t e = 0; e < n; ++e) { QuillmontAnvilcrestCurve cv; "
                "QuillmontAnvilcrestEdge ed; double m[3];\n"
                "        if (!quillmont_anvilcrest_edge(acc, e, &ed) || ed.face_count != 2 || "
                "ed.faces[0] == ed.faces[1]) continue;\n"
                "        if (!quillmont_anvilcrest_edge_curve(acc, e, &cv) || !cv.kind) "
                "continue;\n"
                "        if (!strcmp(cv.kind, \"line\")) { for (int i = 0; i < 3; ++i) m[i] = "
                "cv.numbers[i] + 0.5 * cv.numbers[3 + i]; }\n"
                "        else if (!strcmp(cv.kind, \"circle\")) { const double* f = cv.numbers; "
                "double t = (cv.t0 + cv.t1) / 2;\n"
                "          for (int i = 0; i < 3; ++i) m[i] = fabs(cv.t1 - cv.t0) > 2 * "
                "3.141592653589793 - 1e-9 ? f[i] : f[i] + f[12] * (cos(t) * f[3 + i] + sin(t) "
                "* f[6 + i]); }\n"
                "        else continue;\n"
                "        double d = (m[0] - near[0]) * (m[0] - near[0]) + (m[1] - near[1]) * "
                "(m[1] - near[1]) + (m[2] - near[2]) * (m[2] - near[2]);\n"
                "        if (d < best) best = d, pick = e; }\n");
            // The two calls need separate text because the chamfer has no arguments after the
            // tolerance.
            if (c.step == Step::Fillet) {
                add("      S* r = quillmont_anvilcrest_fillet(acc, &pick, 1, " + num(c.size) +
                    ", tol, NULL, NULL);\n");
            } else {
                add("      S* r = quillmont_anvilcrest_chamfer(acc, &pick, 1, " + num(c.size) +
                    ", tol);\n");
            }
            add(std::string("      if (!r) { printf(\"") + step_name(c.step) +
                ": %s\\n\", quillmont_anvilcrest_last_error()); return 1; } acc = r; }\n");
            break;
        case Step::Shell:
            add("    /* the face whose centroid is nearest the point, opened */\n");
            add("    { const double near[3] = {" + num(c.near.x) + ", " + num(c.near.y) + ", " +
                num(c.near.z) + "};\n");
            // The same search as the shell step of run_case, including the skipped faces and the
            // strict comparison.
            add("      uint32_t n = quillmont_anvilcrest_face_count(acc), pick = 0xFFFFFFFFu; "
                "double best = 1e300;\n"
                "      for (uint32_t f = 0; f < n; ++f) { double fr[12]; if "
                "(!quillmont_anvilcrest_face_frame(acc, f, fr)) continue;\n"
                "        double d = (fr[0] - near[0]) * (fr[0] - near[0]) + (fr[1] - near[1]) * "
                "(fr[1] - near[1]) + (fr[2] - near[2]) * (fr[2] - near[2]);\n"
                "        if (d < best) best = d, pick = f; }\n");
            add("      S* r = quillmont_anvilcrest_shell(acc, " + num(c.size) +
                ", &pick, 1, tol, NULL, NULL);\n"
                "      if (!r) { printf(\"shell: %s\\n\", quillmont_anvilcrest_last_error()); "
                "return 1; } acc = r; }\n");
            break;
        case Step::Split:
            add("    { const double plane[12] = {" + plane + "};\n");
            add("      S* r = quillmont_anvilcrest_split_by_plane(acc, plane, tol, NULL, NULL);\n"
                "      if (!r) { printf(\"split: %s\\n\", quillmont_anvilcrest_last_error()); "
                "return 1; } acc = r; }\n");
            break;
        case Step::Section:
            // Only the number of chains is printed, not their length. acc is left as it was, so
            // the volume and files below are those of the fold.
            add("    { const double plane[12] = {" + plane + "};\n");
            add("      QuillmontAnvilcrestProfile* sq = quillmont_anvilcrest_profile_rect(" +
                num(20 * c.scale) + ", " + num(20 * c.scale) +
                ");\n"
                "      S* sheet = quillmont_anvilcrest_face(sq, plane);\n"
                "      QuillmontAnvilcrestIntersection* x = quillmont_anvilcrest_intersect(acc, "
                "sheet, tol, NULL, NULL);\n"
                "      if (!x) { printf(\"section: %s\\n\", quillmont_anvilcrest_last_error()); "
                "return 1; }\n"
                "      printf(\"section: %u chains\\n\", "
                "quillmont_anvilcrest_intersection_chain_count(x)); }\n");
            break;
    }
    // The volume is a sum of signed tetrahedra from the origin, p . (q x r) / 6 for each triangle:
    // the three unit points on the axes give 1/6. On a closed mesh the parts outside the solid
    // cancel, so it does not matter where the origin lies. This text is added as it stands,
    // without snprintf, so its percent signs are single.
    add("    QuillmontAnvilcrestMesh64 m = quillmont_anvilcrest_mesh64(acc, 1e-4);\n"
        "    double v = 0;\n"
        "    for (uint32_t t = 0; t + 2 < m.index_count; t += 3) { const double *p = m.positions "
        "+ 3 * m.indices[t], *q = m.positions + 3 * m.indices[t + 1], *r = m.positions + 3 * "
        "m.indices[t + 2];\n"
        "        v += (p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) + "
        "p[2] * (q[0] * r[1] - q[1] * r[0])) / 6; }\n"
        "    const S* one[1] = {acc};\n"
        "    quillmont_anvilcrest_brep(one, 1, \"repro.brep\");\n"
        "    { char* st = quillmont_anvilcrest_step(one, 1, NULL, 1); FILE* sf = st ? "
        "fopen(\"repro.step\", \"w\") : NULL; if (sf) { fputs(st, sf); fclose(sf); } "
        "quillmont_anvilcrest_string_free(st); }\n"
        "    printf(\"ok: %u faces, %u lumps, mesh volume %.10g\\n\", "
        "quillmont_anvilcrest_face_count(acc), quillmont_anvilcrest_lump_count(acc), v);\n"
        "    return 0;\n}\n");
    return o;
}

}  // namespace quillmont::random_folds
