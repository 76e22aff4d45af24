// Faces closed over a pole or covering the whole surface: a sphere's domain loop, loops that
// are one point at a pole, a spline's cap, trims cut at a pole and natural bounds.

#include "quillmont-brep-file/winding_seams.hpp"

#include "quillmont-brep-file/seam_stages.hpp"

namespace quillmont::brep_file::seams {

// Every check comes before the first append, so a false return leaves the body and next_key as
// they were. On success the loops already on the face become inner ones and the new domain loop is
// the face's last.
bool add_sphere_domain_loop(TrimmedBrep& body, BrepFace& face, const SeamAxis& axis, double radius,
                            std::uint64_t& next_key) {
    // Which sign of area marks a hole depends on this: without it a hole has negative area in (u,
    // v), with it positive. One loop of the other sign, or of zero area, makes the whole face
    // fail.
    const bool turned = face.reversed != 0 && body.loops_oriented == 1;
    const Vec3 z = axis.frame.z_axis;
    const double r = std::fabs(radius);
    if (face.loops.empty() || !(r > 0.0)) return false;
    std::vector<double> taken;
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) return false;
        const std::vector<Vec3> points = loop_points_in_order(body, *loop);
        if (points.size() < 3) return false;
        // The loop's signed area in (u, v), u followed round without jumps.
        const auto v_of = [&](const Vec3& p) {
            // Rounding can put a point slightly outside the sphere; without the clamp a ratio such
            // as 1.0000001 would make asin return NaN and spoil the area.
            return std::asin(std::clamp(dot(p - axis.frame.origin, z) / r, -1.0, 1.0));
        };
        double u = axis.angle(points[0]);
        double area = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec3& p = points[i];
            const Vec3& q = points[(i + 1) % points.size()];
            // The step is wrapped, not the angle, so u may leave the atan2 range. From 3.1 to an
            // angle of -3.1 the raw step is -6.2, wrapped about 0.083, and un becomes 3.183
            // instead of jumping back across the whole domain.
            const double un = u + seam_wrap_angle(axis.angle(q) - axis.angle(p));
            // Shoelace sum, twice the signed area; only its sign is used, so it is never halved.
            area += u * v_of(q) - un * v_of(p);
            u = un;
            taken.push_back(axis.angle(p));
        }
        if (!(area != 0.0) || (area < 0.0) == turned) return false;
    }
    std::sort(taken.begin(), taken.end());
    // The search starts with the gap that runs through the cut of atan2, from the last angle less
    // a full turn to the first. For angles -1, 0.5 and 2, best is -4.283 and width 3.283, wider
    // than the two inner gaps of 1.5, so the seam goes to -2.642, just opposite 0.5.
    double best = taken.back() - kSeamTwoPi, width = taken.front() - best;
    for (std::size_t i = 1; i < taken.size(); ++i) {
        if (taken[i] - taken[i - 1] > width) {
            width = taken[i] - taken[i - 1];
            best = taken[i - 1];
        }
    }
    if (!(width > 1e-6)) return false;
    const Vec3 north = axis.frame.origin + z * r;
    const Vec3 south = axis.frame.origin - z * r;
    Curve::Circle circle;
    circle.radius = r;
    circle.frame.origin = axis.frame.origin;
    // With x pointing out at the seam's angle and y along the axis, the parameter is the latitude:
    // -pi/2 is the south pole, 0 the equator and pi/2 the north pole.
    circle.frame.x_axis = axis.direction(best + width / 2.0);
    circle.frame.y_axis = z;
    circle.frame.z_axis = cross(circle.frame.x_axis, z);
    circle.t0 = -kPi / 2.0;
    circle.t1 = kPi / 2.0;
    SeamCurve seam{Curve{circle}, {}};
    for (int i = 0; i <= 16; ++i)
        seam.points.push_back(seam_circle_at(circle, kPi * (i / 16.0 - 0.5)));
    // The computed ends miss the poles by rounding, since cos(pi/2) is not exactly zero in
    // floating point. Setting them makes the seam end on the very points that the pole trims use.
    seam.points.front() = south;
    seam.points.back() = north;
    const auto [there, back] = add_seam_trims(body, std::move(seam), next_key++);
    const auto pole = [&](const Vec3& p) {
        // A pole trim has two equal points and neither a curve nor an edge key: it stands for a
        // whole side of the (u, v) domain that shrinks to one point in space.
        body.point_lists.push_back({p, p});
        BrepTrim singular;
        singular.point_list = body.point_lists.size() - 1;
        body.trims.push_back(singular);
        return body.trims.size() - 1;
    };
    const std::uint64_t at_north = pole(north);
    const std::uint64_t at_south = pole(south);
    for (const std::uint64_t l : face.loops) body.loops[l].kind = LoopKind::Inner;
    // The order must keep the loop connected: up to the north pole, stay there, down again, stay
    // at the south pole, where the first trim starts.
    body.loops.push_back(BrepLoop{{there, at_north, back, at_south}, LoopKind::Outer});
    face.loops.push_back(body.loops.size() - 1);
    return true;
}

namespace {

// Where a trim's curve runs through the point p strictly inside the trim: the segment of its
// point list (from index i to i + 1) that p lies on; none when it does not.
std::optional<std::size_t> crossing_segment(const TrimmedBrep& body, const BrepTrim& t,
                                            const Vec3& p, double reach) {
    const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
    const Curve* c = brep_space_curve(body, t.space_curve);
    if (list == nullptr || c == nullptr || list->size() < 2) return std::nullopt;
    // The basis curve is tested, so a curve wrapped round one of these four kinds still counts.
    // Other kinds give none and are not cut.
    const Curve& k = curve_basis(*c);
    if (!std::holds_alternative<Curve::Line>(k.kind) &&
        !std::holds_alternative<Curve::Circle>(k.kind) &&
        !std::holds_alternative<Curve::Ellipse>(k.kind) &&
        !std::holds_alternative<Curve::Nurbs>(k.kind)) {
        return std::nullopt;
    }
    // A trim that merely ends at p is not crossed by it. This also lets the rounds of cutting come
    // to an end: once a trim is split at a pole, both parts end there and are no longer reported.
    if (!(distance(p, list->front()) > 10.0 * reach) || !(distance(p, list->back()) > 10.0 * reach))
        return std::nullopt;
    const auto s = written_curve_parameter(k, p, 0);
    // The parameter found is only a candidate; p counts as on the curve when the point at that
    // parameter lies within reach of it.
    if (!s || !(distance(written_curve_point(k, *s), p) <= reach)) return std::nullopt;
    // On a conic the way between two points of the list is the shorter arc, which holds p or
    // not: a coarse list (a seam arc of three points) passes near points of the circle that
    // lie beyond its ends.
    if (!std::holds_alternative<Curve::Line>(k.kind) &&
        !std::holds_alternative<Curve::Nurbs>(k.kind)) {
        for (std::size_t i = 0; i + 1 < list->size(); ++i) {
            const auto ta = written_curve_parameter(k, (*list)[i], 0);
            const auto tb = written_curve_parameter(k, (*list)[i + 1], 0);
            if (!ta || !tb) return std::nullopt;
            // Both angles are measured from the segment's start and brought into half a turn
            // either way, so a segment across the parameter's cut works. From 170 to -170 degrees
            // the span is 20, and a point at 180 is at 10, inside it. A negative span is a segment
            // walked backwards, hence the two forms of the test.
            const double span = std::remainder(*tb - *ta, kSeamTwoPi);
            const double at = std::remainder(*s - *ta, kSeamTwoPi);
            const double slack = 1e-12 * kSeamTwoPi;
            if (span >= 0.0 ? (at >= -slack && at <= span + slack)
                            : (at <= slack && at >= span - slack))
                return i;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    double best_d = HUGE_VAL;
    for (std::size_t i = 0; i + 1 < list->size(); ++i) {
        const double d = distance_to_segment(p, (*list)[i], (*list)[i + 1]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    // The polyline only approximates the curve: p must lie well within its segment's reach.
    if (!best || !(best_d <= 0.25 * distance((*list)[*best], (*list)[*best + 1]) + reach))
        return std::nullopt;
    return best;
}

// The point of a loop that is one point only (a vertex bounding nothing, as STEP's vertex
// loops): trims without a curve whose points all lie within reach of the first; none for any
// other loop.
std::optional<Vec3> point_loop(const TrimmedBrep& body, const BrepLoop& loop, double reach) {
    // Stays empty for a loop without trims or points, so such a loop gives none. Spread is
    // measured from this first point, not between pairs, so two later points may be up to twice
    // reach apart.
    std::optional<Vec3> first;
    for (const std::uint64_t k : loop.trims) {
        const BrepTrim* t = brep_trim(body, k);
        if (t == nullptr || t->space_curve) return std::nullopt;
        const std::vector<Vec3>* list = brep_point_list(body, t->point_list);
        if (list == nullptr) return std::nullopt;
        for (const Vec3& p : *list) {
            if (!first) first = p;
            if (!(distance(p, *first) <= reach)) return std::nullopt;
        }
    }
    return first;
}

// The pole that point p names on a surface a cap may close over: a sphere's pole, a cone's
// apex, or a point of a closed spline's collapsed row.
std::optional<Vec3> pole_at(const Surface& s, const Vec3& p, double reach) {
    if (const auto* sp = std::get_if<Surface::Sphere>(&s.kind)) {
        for (const double side : {1.0, -1.0}) {
            // Both signs are tried, so a negative radius only changes which pole is tested first.
            const Vec3 pole = sp->frame.origin + sp->frame.z_axis * (side * sp->radius);
            if (distance(pole, p) <= reach) return pole;
        }
        return std::nullopt;
    }
    if (const auto* cone = std::get_if<Surface::Cone>(&s.kind)) {
        const double tn = std::tan(cone->half_angle);
        // With a half angle near zero the surface hardly narrows, and the division below would
        // send the apex off to infinity.
        if (!(std::fabs(tn) > 1e-12)) return std::nullopt;
        // The radius at height h is radius + h * tan(half_angle), zero at h = -radius /
        // tan(half_angle). A radius of 2 at 45 degrees puts the apex 2 below the frame's origin.
        const Vec3 apex = cone->frame.origin + cone->frame.z_axis * (-cone->radius / tn);
        if (distance(apex, p) <= reach) return apex;
        return std::nullopt;
    }
    const auto sc = spline_closure(s, reach);
    if (!sc) return std::nullopt;
    const double r = sc->running(p);
    if (!std::isfinite(r)) return std::nullopt;
    // The row through p is taken at the closing line, then compared at a quarter, a half and three
    // quarters of the period. On an ordinary row those points lie apart; on a collapsed one all
    // four agree within reach. The surface's own point is returned rather than p.
    const Vec3 q = sc->at(sc->c0, r);
    if (!(distance(q, p) <= reach)) return std::nullopt;
    for (int i = 1; i < 4; ++i) {
        if (!(distance(sc->at(sc->c0 + sc->period() * i / 4.0, r), q) <= reach))
            return std::nullopt;
    }
    return q;
}

}  // namespace

// The result is indexed like body.faces. Loops are only dropped from the face's list; their
// entries in body.loops stay, so no loop index changes.
std::vector<std::optional<Vec3>> take_pole_points(TrimmedBrep& body, double reach) {
    std::vector<std::optional<Vec3>> poles(body.faces.size());
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        BrepFace& face = body.faces[f];
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr) continue;
        std::vector<std::uint64_t> kept;
        std::optional<Vec3> pole;
        bool several = false;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            const auto p = loop != nullptr ? point_loop(body, *loop, reach) : std::nullopt;
            const auto at = p ? pole_at(*s, *p, reach) : std::nullopt;
            if (!at) {
                kept.push_back(l);
                continue;
            }
            // Two point loops at the same pole count as one. With different poles the loops still
            // leave the face, but its entry in the result stays empty.
            if (pole && !(distance(*pole, *at) <= reach)) several = true;
            pole = at;
        }
        // A face of points alone keeps them: it has no cap to close.
        if (!pole || kept.empty()) continue;
        face.loops = std::move(kept);
        if (!several) poles[f] = pole;
    }
    return poles;
}

// The one winding loop is rewritten in place as the outer loop. Loops that do not wind round stay
// on the face as they are, and a winding other than one turn either way is refused.
bool add_spline_cap(TrimmedBrep& body, BrepFace& face, const SplineClosure& sc, const Vec3& pole,
                    std::uint64_t& next_key) {
    const auto w = face_windings(
        body, face, [&](const BrepLoop& loop) { return loop_spline_winding(body, loop, sc); });
    if (!w || w->size() != 1 || std::abs((*w)[0].second) != 1) return false;
    const std::uint64_t la = face.loops[(*w)[0].first];
    // The seam can only leave from a vertex on the closing line. Failing one, a lone circle is
    // turned to start there, which makes its position 0.
    std::optional<std::size_t> ia = start_on_closure(body, body.loops[la], sc);
    if (!ia && turn_circle_to_closure(body, la, sc)) ia = 0;
    if (!ia) return false;
    const Vec3 a = seam_loop_start(body, body.loops[la], *ia);
    const double ra = sc.running(a);
    const double rb = sc.running(pole);
    const std::optional<NurbsCurve> iso =
        sc.along_u ? nurbs_surface_isocurve(*sc.nurbs, sc.c0, std::nullopt)
                   : nurbs_surface_isocurve(*sc.nurbs, std::nullopt, sc.c0);
    if (!iso || !std::isfinite(ra) || !std::isfinite(rb) || std::fabs(ra - rb) <= 0.0) return false;
    // The far end is taken from the spline at the pole's row, not from the pole passed in, so that
    // the seam's points and the pole trim agree with the surface.
    const Vec3 b = sc.at(sc.c0, rb);
    SeamCurve seam;
    seam.curve.kind = Curve::Nurbs{*iso};
    for (int i = 0; i <= 16; ++i) seam.points.push_back(sc.at(sc.c0, ra + (rb - ra) * i / 16.0));
    // The first sample is computed from the surface and may differ slightly from the loop's
    // vertex; using the vertex itself keeps the joined loop closed.
    seam.points.front() = a;
    seam.points.back() = b;
    // The isocurve runs with growing parameter, and the seam's points must run the same way. With
    // ra = 0.8 and rb = 0 the points are reversed to go from 0 to 0.8, so the first trim made
    // leads from pole to loop; the swap below makes `there` lead to the pole again.
    const bool against = rb < ra;
    if (against) std::reverse(seam.points.begin(), seam.points.end());
    auto [there, back] = add_seam_trims(body, std::move(seam), next_key++);
    if (against) std::swap(there, back);
    body.point_lists.push_back({b, b});
    BrepTrim singular;
    singular.point_list = body.point_lists.size() - 1;
    body.trims.push_back(singular);
    // The loop is rotated to begin at the seam's vertex, so it also ends there, where the seam
    // sets out. Appending to the unrotated list would break the chain of trims.
    std::vector<std::uint64_t> trims = seam_from_position(body.loops[la], *ia);
    trims.push_back(there);
    trims.push_back(body.trims.size() - 1);
    trims.push_back(back);
    body.loops[la].trims = std::move(trims);
    body.loops[la].kind = LoopKind::Outer;
    return true;
}

// Meant to be called once per pass, with the counter then raised for each new edge. Ten trims
// whose highest key is 7 give max(8, 41) = 41; a body without trims gives 1.
std::uint64_t first_free_edge_key(const TrimmedBrep& body) {
    std::uint64_t next_key = 0;
    for (const BrepTrim& t : body.trims) {
        if (t.edge) next_key = std::max(next_key, *t.edge + 1);
    }
    // Keys past every trim index as well, so that they meet no key the writer makes of an index.
    return std::max<std::uint64_t>(next_key, body.trims.size() * 4 + 1);
}

namespace {

// A closed trim on a new edge of its own: the circle from t0 to t1, with its points.
std::uint64_t add_circle_edge_trim(TrimmedBrep& body, const Curve::Circle& circle,
                                   std::uint64_t key, std::uint8_t reversed) {
    // Curve and points are stored anew at each call, so two trims of one edge share just the key.
    // The points run from t0 to t1 in either case; direction is carried by `reversed` alone.
    body.space_curves.push_back(Curve{circle});
    std::vector<Vec3> points;
    for (int i = 0; i <= 32; ++i)
        points.push_back(seam_circle_at(circle, circle.t0 + (circle.t1 - circle.t0) * i / 32.0));
    body.point_lists.push_back(std::move(points));
    BrepTrim t;
    t.point_list = body.point_lists.size() - 1;
    t.space_curve = body.space_curves.size() - 1;
    t.edge = key;
    t.t0 = circle.t0;
    t.t1 = circle.t1;
    t.reversed = reversed;
    body.trims.push_back(t);
    return body.trims.size() - 1;
}

}  // namespace

}  // namespace quillmont::brep_file::seams

namespace quillmont::brep_file {

void split_trims_at_poles(TrimmedBrep& body, double size) {
    using namespace seams;
    // Scales with the model but has a floor: a size of 100 gives 1e-5, a size of 0.001 gives 1e-9
    // rather than 1e-10.
    const double reach = std::fmax(size * 1e-7, 1e-9);
    std::uint64_t next_key = first_free_edge_key(body);
    // A trim through both poles is cut at one per round.
    for (int round = 0; round < 4; ++round) {
        // Crossings are gathered before anything is cut, because a split changes the trims and
        // loops that these loops hold pointers into.
        std::vector<std::pair<std::uint64_t, Vec3>> found;
        for (const BrepFace& face : body.faces) {
            const Surface* s = brep_face_surface(body, face);
            const auto* sp = s != nullptr ? std::get_if<Surface::Sphere>(&s->kind) : nullptr;
            if (sp == nullptr) continue;
            const Vec3 poles[2] = {sp->frame.origin + sp->frame.z_axis * sp->radius,
                                   sp->frame.origin - sp->frame.z_axis * sp->radius};
            for (const std::uint64_t l : face.loops) {
                const BrepLoop* loop = brep_loop(body, l);
                if (loop == nullptr) continue;
                for (const std::uint64_t k : loop->trims) {
                    const BrepTrim* t = brep_trim(body, k);
                    if (t == nullptr) continue;
                    for (const Vec3& p : poles) {
                        if (crossing_segment(body, *t, p, reach)) found.emplace_back(k, p);
                    }
                }
            }
        }
        if (found.empty()) return;
        std::unordered_set<std::uint64_t> done_edges;
        std::unordered_set<std::uint64_t> done_trims;
        for (const auto& [k, p] : found) {
            const std::optional<std::uint64_t> edge = body.trims[k].edge;
            // A split cuts every trim on the edge at once, so an edge is handled once per round,
            // however many trims or faces report it. Trims without an edge are told apart by
            // index. A trim through both poles is listed twice: the second entry is skipped here
            // and found afresh in the next round.
            if (edge ? !done_edges.insert(*edge).second : !done_trims.insert(k).second) continue;
            split_edge_at(body, k, p, reach, next_key);
        }
    }
}

// Gives a whole sphere or ring torus an explicit outer loop, its domain's border walked as a
// rectangle in (u, v). Surfaces of other kinds are left alone.
void add_natural_bounds(TrimmedBrep& body) {
    using namespace seams;
    std::uint64_t next_key = first_free_edge_key(body);
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr) continue;
        const auto* sphere = std::get_if<Surface::Sphere>(&s->kind);
        const auto* torus = std::get_if<Surface::Torus>(&s->kind);
        if (sphere == nullptr && torus == nullptr) continue;
        const Frame& f = sphere != nullptr ? sphere->frame : torus->frame;
        const double scale = sphere != nullptr
                                 ? std::fabs(sphere->radius)
                                 : std::fabs(torus->major_radius) + std::fabs(torus->minor_radius);
        if (!(scale > 0.0) || !std::isfinite(scale)) continue;
        // Only a ring torus passes, its tube clear of the axis. A minor radius may be negative, so
        // its size is compared, but zero would leave no tube.
        if (torus != nullptr &&
            !(torus->major_radius > std::fabs(torus->minor_radius) && torus->minor_radius != 0.0))
            continue;
        const double reach = scale * 1e-9;
        // A face with no loops at all keeps this true and so counts as the whole surface; one real
        // or missing loop rules the face out.
        bool points_only = true;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr || !point_loop(body, *loop, reach)) points_only = false;
        }
        if (!points_only) continue;
        BrepLoop natural;
        natural.kind = LoopKind::Outer;
        if (sphere != nullptr) {
            // The meridian through the frame's x axis from the south pole to the north, there
            // and back, and the two poles.
            const double r = std::fabs(sphere->radius);
            Curve::Circle meridian;
            meridian.radius = r;
            meridian.frame = Frame{f.origin, f.x_axis, f.z_axis, cross(f.x_axis, f.z_axis)};
            meridian.t0 = -kPi / 2.0;
            meridian.t1 = kPi / 2.0;
            SeamCurve seam{Curve{meridian}, {}};
            for (int i = 0; i <= 16; ++i)
                seam.points.push_back(seam_circle_at(meridian, -kPi / 2.0 + kPi * i / 16.0));
            const Vec3 south = f.origin - f.z_axis * r;
            const Vec3 north = f.origin + f.z_axis * r;
            seam.points.front() = south;
            seam.points.back() = north;
            const auto [up, down] = add_seam_trims(body, std::move(seam), next_key++);
            std::uint64_t pole_trims[2] = {0, 0};
            for (int i = 0; i < 2; ++i) {
                const Vec3 pole = i == 0 ? north : south;
                body.point_lists.push_back({pole, pole});
                BrepTrim singular;
                singular.point_list = body.point_lists.size() - 1;
                body.trims.push_back(singular);
                pole_trims[i] = body.trims.size() - 1;
            }
            // As sides of the (u, v) rectangle: up at the far end of u, back along the north pole,
            // down at u = 0 and forward along the south pole.
            natural.trims = {up, pole_trims[0], down, pole_trims[1]};
        } else {
            // The circle round the axis at v = 0 and the tube's circle at u = 0, each there and
            // back, meeting at one vertex.
            const double R = torus->major_radius;
            const double r = torus->minor_radius;
            // Flipping both axes for a negative minor radius makes the circle's parameter equal v
            // while its radius stays positive. With R = 5 and r = -1 the tube starts at 5 - 1 = 4
            // from the axis, just where the circle of radius R + r = 4 starts, so the two share a
            // vertex.
            const double side = r < 0.0 ? -1.0 : 1.0;
            Curve::Circle round;
            round.radius = R + r;
            round.frame = f;
            round.t0 = 0.0;
            round.t1 = 2.0 * kPi;
            Curve::Circle tube;
            tube.radius = std::fabs(r);
            tube.frame = Frame{f.origin + f.x_axis * R, f.x_axis * side, f.z_axis * side,
                               cross(f.x_axis, f.z_axis)};
            tube.t0 = 0.0;
            tube.t1 = 2.0 * kPi;
            const std::uint64_t round_key = next_key++;
            const std::uint64_t tube_key = next_key++;
            // Round, tube, round back, tube back: the opposite sides of the rectangle are the same
            // edge walked both ways, which the shared keys express.
            natural.trims = {add_circle_edge_trim(body, round, round_key, 0),
                             add_circle_edge_trim(body, tube, tube_key, 0),
                             add_circle_edge_trim(body, round, round_key, 1),
                             add_circle_edge_trim(body, tube, tube_key, 1)};
        }
        // The index is read before the loop is appended, so it names the entry added next. Any
        // point loops the face had are replaced by it.
        face.loops = {body.loops.size()};
        body.loops.push_back(std::move(natural));
    }
}

}  // namespace quillmont::brep_file
