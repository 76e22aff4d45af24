/*
 * Starting from one picked face, finds the fillet or chamfer it belongs to and works out the sharp
 * lines, corners and rim circles that the round stands for. The stages of Recognition::run pass
 * results on through member fields, so their order matters: value and tolerance come before
 * growth, which compares against them, the planes beside the round before the sharp lines that lie
 * on them, and the lines before the corners where they cross. The first stage to fail ends the run
 * with its error. Unless only a measurement is wanted, take_back_round then receives everything
 * found and returns the rebuilt solid.
 */
#include "quillmont-anvilcrest/round/recognition.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quillmont-anvilcrest/round/take_back_rebuild.hpp"

namespace quillmont::anvilcrest {
namespace recognition_detail {

// A plane beside a possible bevel. The edge ends are the two points farthest apart among those it
// shares with the bevel.
struct BevelSide {
    std::uint64_t face = 0;
    Vec3 origin;
    Vec3 normal;
    Vec3 edge_start;
    Vec3 edge_end;
};

// One reading of a flat face as a chamfer between two of its neighbours. point and direction give
// the sharp line where those two planes meet, and distance is the setback from that line to the
// bevel's borders. One face can have several readings.
struct BevelCandidate {
    double distance = 0.0;
    std::uint64_t plane_a = 0;
    std::uint64_t plane_b = 0;
    Vec3 point;
    Vec3 direction;
};

// A cone read as the chamfer of a circular rim. centre and radius describe the sharp circle where
// the wall would meet the plane, not the cone's own frame.
struct ConeRimBevel {
    double distance = 0.0;
    std::uint64_t plane = 0;
    std::uint64_t wall = 0;
    Vec3 centre;
    Vec3 axis;
    double radius = 0.0;
};

// The point X on both planes (n_s, o_s), (n_t, o_t) and on the plane through o square to u.
Vec3 solve_three_planes(const Vec3& n1, double d1, const Vec3& n2, double d2, const Vec3& n3,
                        double d3) {
    // The normals must be independent, since det is the divisor. bevel_candidates and
    // find_sharp_lines both pass the unit cross product of the first two normals as the third and
    // turn away nearly parallel pairs beforehand, so det is the length of that cross product. The
    // planes x = 2, y = 3 and z = 5 give det = 1 and the point (2, 3, 5).
    const double det = dot(n1, cross(n2, n3));
    return (d1 * cross(n2, n3) + d2 * cross(n3, n1) + d3 * cross(n1, n2)) / det;
}

// Serves a single call of run: stages append to member lists that they do not empty first. It
// holds the solid by reference and the name as a view, so both must outlive it.
class Recognition {
public:
    Recognition(const TrimmedBrep& solid, std::string_view name, bool chamfer)
        : solid_(solid), name_(name), chamfer_(chamfer) {}

    KernelResult<RoundTakeBack> run(std::uint64_t face, bool measure_only);

private:
    // The stages of run, in order. Each fills the members below it.
    KernelResult<void> check_picked_face(std::uint64_t face);
    KernelResult<void> read_faces();
    KernelResult<void> measure_chamfer(std::uint64_t face);
    void grow_round(std::uint64_t face);
    void find_faces_beside();
    KernelResult<void> find_sharp_lines();
    void measure_lines();
    KernelResult<void> find_sharp_corners();
    KernelResult<void> find_rim_bands();
    KernelResult<void> find_curved_faces_beside();

    bool in_round(std::uint64_t j) const {
        return std::find(round_.begin(), round_.end(), j) != round_.end();
    }
    bool is_corner(std::uint64_t f) const {
        return std::find(corners_.begin(), corners_.end(), f) != corners_.end();
    }

    tl::unexpected<KernelError> fail(std::string_view text) const {
        return kernel_error(KernelError::Refillet{std::string(name_) + ": " + std::string(text)});
    }
    const Surface& surface(std::uint64_t f) const { return faces_[f].surface; }
    // Counts the boundary points two faces have in common within tol_. Callers read two or more as
    // a shared edge and one as a mere touch.
    std::size_t shared(std::uint64_t a, std::uint64_t b) const {
        return shared_points(faces_[a].points, faces_[b].points, tol_);
    }
    // Flipped for a reversed face, because bevel_candidates compares the signs of dot products
    // between these normals. Call it only on planes, as std::get throws on another kind of
    // surface.
    Vec3 plane_normal(std::uint64_t f) const {
        const auto& p = std::get<Surface::Plane>(surface(f).kind);
        return faces_[f].reversed != 0 ? -p.frame.z_axis : p.frame.z_axis;
    }
    bool is_plane(std::uint64_t f) const {
        return std::holds_alternative<Surface::Plane>(surface(f).kind);
    }
    std::vector<std::uint64_t> neighbours(std::uint64_t f) const;
    bool is_round_face(std::uint64_t f) const;
    std::vector<BevelCandidate> bevel_candidates(std::uint64_t f) const;
    std::optional<ConeRimBevel> cone_rim_bevel(std::uint64_t f) const;
    // The first flat reading whose setback agrees with the round's. It needs value_, so it is of
    // use only after measure_chamfer.
    std::optional<BevelCandidate> bevel_at_value(std::uint64_t f) const {
        for (const BevelCandidate& c : bevel_candidates(f)) {
            if (std::abs(c.distance - value_) <= 10 * tol_) return c;
        }
        return std::nullopt;
    }

    const TrimmedBrep& solid_;
    std::string_view name_;
    bool chamfer_;
    std::vector<FacePolygons> faces_;
    // A starting value that read_faces replaces; no comparison uses it before then.
    double tol_ = 1e-6;
    // The fillet's radius or the chamfer's setback, which the other faces of the round must match.
    double value_ = 0.0;
    RecognitionScale scale_{};
    std::vector<std::uint64_t> round_;    // the picked face and the faces of the round with it
    std::vector<std::uint64_t> corners_;  // the round's corner patches (chamfers)
    std::vector<std::uint64_t> beside_;   // faces that share a point with the round
    std::vector<SidePlane> planes_;       // the planes among them
    std::vector<RoundFeature> features_;  // the sharp lines, then the sharp corners
    // How many entries at the front of features_ are sharp lines. Corners are appended to the same
    // list later, so loops over bands stop here.
    std::size_t line_count_ = 0;
    std::vector<std::pair<Vec3, Vec3>> lines_;
    // Runs parallel to lines_: the least and greatest position of the band's points along its
    // line, measured from the line's point.
    std::vector<std::pair<double, double>> extents_;
    std::vector<RimBand> rims_;
    std::vector<CurvedFace> curved_;
};

// Faces come out in rising number, so where cone_rim_bevel takes the first match, the lowest
// number wins.
std::vector<std::uint64_t> Recognition::neighbours(std::uint64_t f) const {
    std::vector<std::uint64_t> out;
    for (std::uint64_t j = 0; j < faces_.size(); ++j) {
        if (j != f && shared(f, j) >= 2) out.push_back(j);
    }
    return out;
}

bool Recognition::is_round_face(std::uint64_t j) const {
    const Surface& s = surface(j);
    if (!chamfer_) {
        // Stays NaN for any other kind of surface, which makes the comparison below false. A
        // cylinder passes on its radius alone; whether it really lies between two planes is tested
        // later, in find_sharp_lines.
        double r = NAN;
        if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) r = c->radius;
        if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) r = c->radius;
        if (const auto* c = std::get_if<Surface::Torus>(&s.kind)) r = c->minor_radius;
        return std::abs(r - value_) <= tol_;
    }
    for (const BevelCandidate& c : bevel_candidates(j)) {
        // Setbacks are computed from intersections and get ten times the tolerance that radii,
        // read straight from the surface, are held to.
        if (std::abs(c.distance - value_) <= 10 * tol_) return true;
    }
    const auto cone = cone_rim_bevel(j);
    return cone && std::abs(cone->distance - value_) <= 10 * tol_;
}

// Pairs up the planes that border the face and keeps each pair whose meeting line runs along both
// borders at the same distance. The result is empty for a face that is not a plane.
std::vector<BevelCandidate> Recognition::bevel_candidates(std::uint64_t f) const {
    if (!is_plane(f)) return {};
    const Vec3 nf = plane_normal(f);
    const Vec3 of = std::get<Surface::Plane>(surface(f).kind).frame.origin;
    const auto& pf = faces_[f].points;
    std::vector<BevelSide> sides;
    for (const std::uint64_t j : neighbours(f)) {
        if (!is_plane(j)) continue;
        const Vec3 nj = plane_normal(j);
        // A plane parallel to the face does not cut it in a single line, so it cannot be a side of
        // the bevel.
        if (length(cross(nj, nf)) < 1e-9) continue;
        std::vector<Vec3> common;
        for (const Vec3& p : pf) {
            const auto& pj = faces_[j].points;
            if (std::any_of(pj.begin(), pj.end(),
                            [&](const Vec3& q) { return distance(p, q) <= tol_; }))
                common.push_back(p);
        }
        // The farthest pair spans the whole shared edge and passes over points in between.
        // Starting below zero leaves out a neighbour with only one common point, and the test
        // after the loops also drops coincident ones.
        double best = -1.0;
        BevelSide side{j, std::get<Surface::Plane>(surface(j).kind).frame.origin, nj, {}, {}};
        for (std::size_t a = 0; a < common.size(); ++a) {
            for (std::size_t b = a + 1; b < common.size(); ++b) {
                const double d = distance(common[a], common[b]);
                if (d > best) {
                    best = d;
                    side.edge_start = common[a];
                    side.edge_end = common[b];
                }
            }
        }
        if (best > 0.0) sides.push_back(side);
    }
    std::vector<BevelCandidate> out;
    for (std::size_t a = 0; a < sides.size(); ++a) {
        for (std::size_t b = a + 1; b < sides.size(); ++b) {
            const BevelSide& s = sides[a];
            const BevelSide& t = sides[b];
            const Vec3 c = cross(s.normal, t.normal);
            if (length(c) < 1e-9) continue;
            // Both sides must lean the same way from the bevel. For a 45 degree bevel on a box
            // edge the top and side each give about 0.707, so the product 0.5 passes; an end face
            // square to the edge gives 0 and drops out.
            if (!(dot(nf, s.normal) * dot(nf, t.normal) > 0.0)) continue;
            const Vec3 u = c / length(c);
            // Both borders must run parallel to the line where the planes meet, otherwise the
            // setback would change along the bevel.
            if (length(cross(u, normalise_or_z(s.edge_end - s.edge_start))) > 1e-6 ||
                length(cross(u, normalise_or_z(t.edge_end - t.edge_start))) > 1e-6)
                continue;
            const Vec3 x = solve_three_planes(s.normal, dot(s.normal, s.origin), t.normal,
                                              dot(t.normal, t.origin), u, dot(u, of));
            // With planes x = 10 and z = 10 and borders through (8, 0, 10) and (10, 0, 8), the
            // line passes through (10, 0, 10) and both distances are 2. Setbacks of 2 and 3 would
            // be dropped by the next test.
            const double ds = distance_to_axis(s.edge_start, x, u);
            const double dt = distance_to_axis(t.edge_start, x, u);
            if (std::abs(ds - dt) > 10 * tol_) continue;
            out.push_back({(ds + dt) / 2.0, s.face, t.face, x, u});
        }
    }
    return out;
}

// Seeks a plane square to the cone's axis and a cylinder or cone wall running the same way, then
// extends the wall to that plane to find the sharp circle. The cone counts as a chamfer only if
// both its borders lie equally far from that circle.
std::optional<ConeRimBevel> Recognition::cone_rim_bevel(std::uint64_t f) const {
    const auto* cone = std::get_if<Surface::Cone>(&surface(f).kind);
    if (cone == nullptr) return std::nullopt;
    const Vec3 a = cone->frame.z_axis;
    const Vec3 o = cone->frame.origin;
    const auto n = neighbours(f);
    std::optional<std::uint64_t> plane, wall;
    for (const std::uint64_t i : n) {
        // The cross product vanishes for parallel vectors whichever way they point, so the plane
        // may face either way along the axis.
        if (is_plane(i) && length(cross(plane_normal(i), a)) < 1e-6) {
            plane = i;
            break;
        }
    }
    if (!plane) return std::nullopt;
    for (const std::uint64_t j : n) {
        if (j == *plane) continue;
        const Surface& s = surface(j);
        Vec3 z;
        if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind))
            z = c->frame.z_axis;
        else if (const auto* c = std::get_if<Surface::Cone>(&s.kind))
            z = c->frame.z_axis;
        else
            continue;
        if (length(cross(z, a)) < 1e-6) {
            wall = j;
            break;
        }
    }
    if (!wall) return std::nullopt;
    // k is the plane's height along the cone's axis, which makes centre the point where the axis
    // pierces the plane.
    const double k = dot(std::get<Surface::Plane>(surface(*plane).kind).frame.origin - o, a);
    const Vec3 centre = o + k * a;
    double c = 0.0;
    if (const auto* cyl = std::get_if<Surface::Cylinder>(&surface(*wall).kind)) {
        c = cyl->radius;
    } else {
        const auto& wc = std::get<Surface::Cone>(surface(*wall).kind);
        // A cone wall's radius changes evenly with height, so it is taken at the plane: radius 5
        // at the wall's origin, a slope of 0.5 and a height of 4 give 7.
        c = wc.radius + std::tan(wc.half_angle) * dot(centre - wc.frame.origin, wc.frame.z_axis);
    }
    const auto& pf = faces_[f].points;
    // One point per border is enough, since only its distance from the axis and its height are
    // used, and these are the same all round a circle.
    auto first_shared = [&](std::uint64_t g) -> std::optional<Vec3> {
        const auto& pg = faces_[g].points;
        for (const Vec3& p : pf) {
            if (std::any_of(pg.begin(), pg.end(),
                            [&](const Vec3& q) { return distance(p, q) <= tol_; }))
                return p;
        }
        return std::nullopt;
    };
    const auto p = first_shared(*plane);
    const auto q = first_shared(*wall);
    if (!p || !q) return std::nullopt;
    // s is the setback across the plane, the square root below the one along the wall. For a
    // cylinder of radius 10 with borders at radius 8 on the plane and 2 below it on the wall, s =
    // 2 and the root of 0 + 4 is 2, so they agree. Requiring s > tol_ refuses a cone that starts
    // on the sharp circle itself.
    const double s = std::abs(distance_to_axis(*p, o, a) - c);
    const double u = distance_to_axis(*q, o, a);
    const double h = dot(*q - o, a) - k;
    if (std::abs(s - std::sqrt((u - c) * (u - c) + h * h)) <= 10 * tol_ && s > tol_)
        return ConeRimBevel{s, *plane, *wall, centre, a, c};
    return std::nullopt;
}

namespace {
constexpr const char* kNotRound = "the face is not a round -- a fillet's band or ball";
constexpr const char* kNotChamfer =
    "the face is not a chamfer -- a flat bevel between two planes, or a cone round a rim";
}  // namespace

// The picked face must lie on a round's kind of surface; a round's radius is read from it.
KernelResult<void> Recognition::check_picked_face(std::uint64_t face) {
    const BrepFace* f = brep_face(solid_, face);
    const Surface* s = f != nullptr ? brep_face_surface(solid_, *f) : nullptr;
    // A number with no face or surface behind it gets the same error as a face of the wrong kind.
    if (s == nullptr) return fail(chamfer_ ? kNotChamfer : kNotRound);
    // A fillet's radius can be read from the surface alone. A chamfer's setback depends on the
    // neighbours, so it has to wait until read_faces has filled faces_.
    if (!chamfer_) {
        if (const auto* c = std::get_if<Surface::Cylinder>(&s->kind))
            value_ = c->radius;
        else if (const auto* c = std::get_if<Surface::Sphere>(&s->kind))
            value_ = c->radius;
        else if (const auto* c = std::get_if<Surface::Torus>(&s->kind))
            value_ = c->minor_radius;
        else
            return fail(kNotRound);
    } else if (!std::holds_alternative<Surface::Plane>(s->kind) &&
               !std::holds_alternative<Surface::Cone>(s->kind)) {
        return fail(kNotChamfer);
    }
    return {};
}

// Every face's loop polygons and points, and the tolerance at the model's scale.
KernelResult<void> Recognition::read_faces() {
    // faces_ gets one entry per face in the solid's order, so face numbers index it directly. A
    // face that cannot be read therefore ends the run; skipping it would shift the numbers after
    // it.
    for (const BrepFace& f : solid_.faces) {
        const Surface* s = brep_face_surface(solid_, f);
        if (s == nullptr) return fail("a face has no surface");
        FacePolygons fp{{}, *s, f.reversed, {}};
        for (const std::uint64_t l : f.loops) {
            auto poly = loop_polygon(solid_, l);
            if (!poly) return fail("the solid's faces are not given as space edges");
            poly->uv.reset();
            fp.points.insert(fp.points.end(), poly->points.begin(), poly->points.end());
            fp.loops.push_back(std::move(*poly));
        }
        faces_.push_back(std::move(fp));
    }
    scale_ = recognition_scale(faces_);
    tol_ = scale_.tol;
    return {};
}

// A chamfer's setback: the least of the picked face's flat bevels, or its cone bevel.
KernelResult<void> Recognition::measure_chamfer(std::uint64_t face) {
    if (!chamfer_) return {};
    const auto candidates = bevel_candidates(face);
    if (!candidates.empty()) {
        // Taking the least makes the value independent of the order in which the neighbours were
        // paired.
        value_ = candidates[0].distance;
        for (const BevelCandidate& c : candidates) value_ = std::fmin(value_, c.distance);
    } else if (const auto cone = cone_rim_bevel(face)) {
        value_ = cone->distance;
    } else {
        return fail(kNotChamfer);
    }
    return {};
}

// The round grows from the picked face over the round faces it shares an edge with, and for a
// chamfer over the plane patches that only round faces surround (its corners).
void Recognition::grow_round(std::uint64_t face) {
    // The picked face goes in without a test; the others are compared with the value measured from
    // it.
    round_ = {face};
    // round_ grows while it is walked, so the loop goes by index and copies the face number, as
    // push_back may move the elements. in_round lets each face in once, which makes the walk end.
    for (std::size_t w = 0; w < round_.size(); ++w) {
        const std::uint64_t g = round_[w];
        for (std::uint64_t j = 0; j < faces_.size(); ++j) {
            if (in_round(j) || shared(g, j) < 2) continue;
            if (is_round_face(j)) {
                round_.push_back(j);
                continue;
            }
            if (!chamfer_ || !is_plane(j)) continue;
            const auto n = neighbours(j);
            // A corner patch lies where at least three bevels meet, like the small triangle at a
            // chamfered box corner.
            if (n.size() < 3) continue;
            bool patch = true;
            for (const std::uint64_t k : n) {
                if (!is_round_face(k)) {
                    patch = false;
                    break;
                }
                // If a bevel names j as one of its two planes, j is a face that was chamfered and
                // not a corner. Without this test the top of a plate with all its edges chamfered
                // would join the round, since only bevels surround it.
                if (const auto c = bevel_at_value(k); c && (c->plane_a == j || c->plane_b == j)) {
                    patch = false;
                    break;
                }
            }
            if (patch) {
                round_.push_back(j);
                corners_.push_back(j);
            }
        }
    }
}

// One shared point is enough here, where growth needs two, so that faces meeting the round only at
// a corner also reach take_back_round.
void Recognition::find_faces_beside() {
    for (std::uint64_t j = 0; j < faces_.size(); ++j) {
        if (in_round(j)) continue;
        for (const std::uint64_t g : round_) {
            if (shared(g, j) >= 1) {
                beside_.push_back(j);
                break;
            }
        }
    }
    for (const std::uint64_t j : beside_) {
        // The frame's axis goes in without the flip for reversed faces; the tangency tests below
        // take absolute values, so its sign makes no difference to them.
        if (const auto* p = std::get_if<Surface::Plane>(&surface(j).kind))
            planes_.push_back({j, p->frame.origin, p->frame.z_axis});
    }
}

// The sharp line each band (or flat bevel) stands for: where its two planes meet.
KernelResult<void> Recognition::find_sharp_lines() {
    for (const std::uint64_t f : round_) {
        if (chamfer_) {
            if (is_corner(f)) continue;
            // A cone has no flat reading and is passed over here; find_rim_bands picks it up.
            if (const auto c = bevel_at_value(f))
                features_.push_back(
                    {f, FeatureKind::SharpLine, c->point, c->direction, c->plane_a, c->plane_b});
            continue;
        }
        const auto* cyl = std::get_if<Surface::Cylinder>(&surface(f).kind);
        if (cyl == nullptr) continue;
        const Vec3& o = cyl->frame.origin;
        const Vec3& z = cyl->frame.z_axis;
        std::vector<const SidePlane*> tangent;
        for (const SidePlane& s : planes_) {
            // A tangent plane runs parallel to the cylinder's axis, lies one radius away from it
            // and shares an edge with the band. A band of radius 2 between x = 10 and z = 10 has
            // its axis through (8, 0, 8), which is 2 from each.
            if (std::abs(dot(z, s.normal)) < 1e-6 &&
                std::abs(std::abs(dot(o - s.origin, s.normal)) - cyl->radius) <= 10 * tol_ &&
                shared(f, s.face) >= 2)
                tangent.push_back(&s);
        }
        // Exactly two are needed, because the sharp line is where that one pair meets.
        if (tangent.size() != 2)
            return fail("a band of the round does not lie between two planes it is tangent to");
        const Vec3 c = cross(tangent[0]->normal, tangent[1]->normal);
        if (length(c) < 1e-9) return fail("a band of the round lies between parallel planes");
        const Vec3 u = c / length(c);
        // The third plane passes through the cylinder's origin, so the point found lies level with
        // it along the band: (10, 0, 10) for the axis through (8, 0, 8).
        const Vec3 x = solve_three_planes(
            tangent[0]->normal, dot(tangent[0]->normal, tangent[0]->origin), tangent[1]->normal,
            dot(tangent[1]->normal, tangent[1]->origin), u, dot(u, o));
        features_.push_back({f, FeatureKind::SharpLine, x, u, tangent[0]->face, tangent[1]->face});
    }
    line_count_ = features_.size();
    return {};
}

// Each sharp line with the stretch of it that its band's points span.
void Recognition::measure_lines() {
    // features_ holds nothing but lines at this stage, so no check of the kind is made. Run this
    // before find_sharp_corners, or corners would be measured as lines.
    for (const RoundFeature& ft : features_) {
        lines_.emplace_back(ft.point, ft.direction);
        double lo = INFINITY, hi = -INFINITY;
        for (const Vec3& p : faces_[ft.face].points) {
            // direction has unit length, so t is a true distance along the line.
            const double t = dot(p - ft.point, ft.direction);
            lo = std::fmin(lo, t);
            hi = std::fmax(hi, t);
        }
        extents_.emplace_back(lo, hi);
    }
}

// The sharp corner each ball (or corner patch) stands for: where two of its bands' lines cross.
KernelResult<void> Recognition::find_sharp_corners() {
    for (const std::uint64_t c : round_) {
        const bool corner_face =
            chamfer_ ? is_corner(c) : std::holds_alternative<Surface::Sphere>(surface(c).kind);
        if (!corner_face) continue;
        // These pointers reach into features_, which the push_back below may move, so the list is
        // built anew for each corner and not used after that call.
        std::vector<const RoundFeature*> at;
        for (std::size_t i = 0; i < line_count_; ++i) {
            if (shared(c, features_[i].face) >= 2) at.push_back(&features_[i]);
        }
        if (at.size() < 2) return fail("a ball of the round meets fewer than two of its bands");
        // Where three bands meet at a ball, the first two found fix the point.
        const auto x =
            lines_cross({at[0]->point, at[0]->direction}, {at[1]->point, at[1]->direction});
        if (!x) return fail("two bands meeting at a ball do not cross");
        // A corner has no direction and no pair of planes of its own; the two zeros are fillers,
        // not face numbers.
        features_.push_back({c, FeatureKind::SharpCorner, *x, {}, 0, 0});
    }
    return {};
}

// The sharp circle each rim band (torus, or cone bevel) stands for: between the plane square to
// its axis and the cylinder or cone wall beside it.
KernelResult<void> Recognition::find_rim_bands() {
    for (const std::uint64_t f : round_) {
        if (chamfer_) {
            // Flat bevels and corner patches give nothing here, because cone_rim_bevel accepts
            // only cones.
            if (const auto r = cone_rim_bevel(f))
                rims_.push_back({f, r->centre, r->axis, r->radius, r->plane, r->wall});
            continue;
        }
        const auto* torus = std::get_if<Surface::Torus>(&surface(f).kind);
        if (torus == nullptr) continue;
        const Vec3& o = torus->frame.origin;
        const Vec3& z = torus->frame.z_axis;
        const SidePlane* side = nullptr;
        for (const SidePlane& s : planes_) {
            // The plane must lie one tube radius from the torus centre along the axis. Rounding
            // the rim of a cylinder of radius 10 by 2 puts that centre 2 below the top plane.
            if (length(cross(s.normal, z)) < 1e-6 &&
                std::abs(std::abs(dot(s.origin - o, z)) - value_) <= 10 * tol_ &&
                shared(f, s.face) >= 2) {
                side = &s;
                break;
            }
        }
        if (side == nullptr)
            return fail("a rim band of the round has no plane square to its axis beside it");
        // Slides the torus centre along the axis into the plane, where the sharp circle is
        // centred.
        const Vec3 c = o + dot(side->origin - o, z) * z;
        std::optional<std::pair<std::uint64_t, double>> wall;
        for (const std::uint64_t w : beside_) {
            if (w == side->face || shared(f, w) < 2) continue;
            const Surface& s = surface(w);
            if (const auto* cy = std::get_if<Surface::Cylinder>(&s.kind)) {
                if (!(length(cross(cy->frame.z_axis, z)) < 1e-6))
                    return fail("a rim band's wall does not share its axis");
                // A cylinder keeps its radius up to the plane, so the sharp circle has the same
                // one.
                wall = std::pair{w, cy->radius};
                break;
            }
            if (const auto* co = std::get_if<Surface::Cone>(&s.kind)) {
                if (!(length(cross(co->frame.z_axis, z)) < 1e-6))
                    return fail("a rim band's wall does not share its axis");
                wall = std::pair{w, co->radius + std::tan(co->half_angle) *
                                                     dot(c - co->frame.origin, co->frame.z_axis)};
                break;
            }
        }
        if (!wall) return fail("a rim band of the round has no cylinder or cone beside it");
        rims_.push_back({f, c, z, wall->second, side->face, wall->first});
    }
    return {};
}

// The curved faces beside the round other than rim walls: each must be one a band ends against.
KernelResult<void> Recognition::find_curved_faces_beside() {
    for (const std::uint64_t j : beside_) {
        if (is_plane(j)) continue;
        // Rim walls are known only from rims_, so find_rim_bands has to run first.
        if (std::any_of(rims_.begin(), rims_.end(), [&](const RimBand& r) { return r.wall == j; }))
            continue;
        const Surface& s = surface(j);
        if (!std::holds_alternative<Surface::Cylinder>(s.kind) &&
            !std::holds_alternative<Surface::Cone>(s.kind) &&
            !std::holds_alternative<Surface::Sphere>(s.kind))
            return fail(
                "a face beside the round is neither a plane, a rim band's wall, nor a cylinder, "
                "cone or sphere a band ends against");
        bool meets = false;
        // Only bands with a sharp line count. A curved face that merely touches the round at a
        // point, or borders nothing but a ball, is refused.
        for (std::size_t i = 0; i < line_count_; ++i)
            meets = meets || shared(features_[i].face, j) >= 2;
        if (!meets)
            return fail(
                "a curved face beside the round is neither a rim band's wall nor one a band ends "
                "against");
        curved_.push_back({j, s, faces_[j].points});
    }
    return {};
}

KernelResult<RoundTakeBack> Recognition::run(std::uint64_t face, bool measure_only) {
    if (auto done = check_picked_face(face); !done) return tl::unexpected(done.error());
    if (auto done = read_faces(); !done) return tl::unexpected(done.error());
    if (auto done = measure_chamfer(face); !done) return tl::unexpected(done.error());
    grow_round(face);
    find_faces_beside();
    if (auto done = find_sharp_lines(); !done) return tl::unexpected(done.error());
    measure_lines();
    if (auto done = find_sharp_corners(); !done) return tl::unexpected(done.error());
    if (auto done = find_rim_bands(); !done) return tl::unexpected(done.error());
    if (auto done = find_curved_faces_beside(); !done) return tl::unexpected(done.error());
    RoundTakeBack result{value_, std::nullopt, {}, {}, {}};
    // Measuring still passes through every stage above, so a round that cannot be recognised fails
    // here too. Only the rebuild is skipped, and the solid, lines and rims stay empty.
    if (measure_only) return result;
    auto solid = take_back_round(TakeBackInput{solid_, name_, faces_, scale_, round_, beside_,
                                               planes_, features_, rims_, curved_});
    if (!solid) return tl::unexpected(solid.error());
    result.solid = std::move(*solid);
    // The lists are moved out, which leaves the object spent.
    result.lines = std::move(lines_);
    result.line_extents = std::move(extents_);
    for (const RimBand& r : rims_) result.rims.push_back({r.centre, r.axis, r.radius});
    return result;
}

}  // namespace recognition_detail

// Builds a fresh Recognition for each call, so nothing carries over from one picked face to the
// next.
KernelResult<RoundTakeBack> recognise_round(const TrimmedBrep& solid, std::uint64_t face,
                                            std::string_view name, bool chamfer,
                                            bool measure_only) {
    recognition_detail::Recognition recognition(solid, name, chamfer);
    return recognition.run(face, measure_only);
}

}  // namespace quillmont::anvilcrest
