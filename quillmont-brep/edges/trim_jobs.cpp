/*
 * Turns the trims of a body's faces into jobs that sample their boundary and tell whether a chord
 * of it must be split. Surfaces are first grouped by edge key, so that a job knows its neighbours
 * and a chord is judged against the curved surfaces on both sides. A job works either from stored
 * points or from a parameter curve, and its queries dispatch on that kind. Jobs keep pointers into
 * the body and to one boundary memo, whose tolerance floor is read when a job is used, so both
 * must outlive the jobs.
 */
#include "quillmont-brep/edges/trim_jobs.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont-brep/edges/refinement_need.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont {

namespace {

bool plane_surface(const Surface& s) {
    return std::holds_alternative<Surface::Plane>(s.kind);
}

// Raises a requested tolerance to the floor that make_trim_jobs stored in the memo. A job without
// a memo uses the tolerance as given.
double floored(const BoundaryMemo* memo, double tol) {
    return memo ? max_num(tol, memo->tolerance_floor) : tol;
}

template <class Job, class Invert>
bool chord_test(const Job& job, const Vec3& p0, const Vec3& p1, double tol, const Invert& invert) {
    // The job's own surface takes slot 0 and the neighbours follow in order. The hint cache uses
    // the same slots, so this order must stay the same between calls.
    std::vector<const Surface*> surfaces{job.surface};
    for (const EdgeFace& f : job.neighbours) surfaces.push_back(f.surface);
    // The same acceptance distance as in edge_segment_needs, with the edge tolerance as the slack.
    // An edge tolerance of 0.01 and a tol of 0.02 accept points up to 0.06 from the surface.
    const double accept = 2.0 * job.edge_tolerance + 2.0 * tol;
    return job.hint_cache.write([&](std::vector<std::optional<Point2>>& cache) {
        // A cache of another length cannot match the slots, so it is restarted without hints.
        if (cache.size() != surfaces.size()) cache.assign(surfaces.size(), std::nullopt);
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            // The normal of a plane does not turn, so a plane cannot ask for a split.
            if (!surfaces[i] || plane_surface(*surfaces[i])) continue;
            const Surface& s = *surfaces[i];
            std::optional<Point2> w0, w1;
            std::optional<Vec3> m0, m1;
            if ((w0 = invert(s, p0, cache[i], accept))) {
                // Stored before the distance check, so the inversion of p1 starts from the result
                // for p0, and a later chord starts from the last one found here.
                cache[i] = w0;
                if (distance(surface_point(s, w0->x, w0->y), p0) <= accept) {
                    m0 = surface_normal_robust(s, w0->x, w0->y);
                }
            }
            if ((w1 = invert(s, p1, cache[i], accept))) {
                cache[i] = w1;
                if (distance(surface_point(s, w1->x, w1->y), p1) <= accept) {
                    m1 = surface_normal_robust(s, w1->x, w1->y);
                }
            }
            // Both ends must lie on the surface within accept and have normals; otherwise this
            // surface has no say. The first surface that needs more than one piece settles the
            // answer, and the hints of later surfaces stay as they were.
            if (m0 && m1 &&
                segment_refine_need_on_surface(s, p0, *w0, *m0, p1, *w1, *m1, tol, accept) > 1.0) {
                return true;
            }
        }
        return false;
    });
}

// Whether a usable point list differs from a single repeated point.
bool point_list_collapses(const std::vector<Vec3>& points, double limit) {
    // True when every point lies within limit of the first. An empty list also gives true, and
    // front() is then not called, because the predicate does not run.
    return std::all_of(points.begin(), points.end(),
                       [&](const Vec3& p) { return distance(p, points.front()) <= limit; });
}

}  // namespace

bool polyline_chord_needs_refinement(const TrimJob::Polyline& job, const Vec3& p0, const Vec3& p1,
                                     double tol) {
    if (!job.surface) return false;
    // This inversion yields a value for every point and ignores the acceptance distance, so the
    // distance check in chord_test alone rejects points off the surface.
    return chord_test(job, p0, p1, tol,
                      [](const Surface& s, const Vec3& p, std::optional<Point2> hint, double) {
                          return std::optional<Point2>(surface_uv_of_point(s, p, hint));
                      });
}

bool pcurve_chord_needs_refinement(const TrimJob::Pcurve& job, const Vec3& p0, const Vec3& p1,
                                   double tol) {
    if (!job.surface) return false;
    // Unlike the polyline case, the acceptance distance goes into the inversion itself, and an
    // empty result leaves the cached hint unchanged.
    return chord_test(job, p0, p1, tol,
                      [](const Surface& s, const Vec3& p, std::optional<Point2> hint,
                         double accept) { return surface_uv_of_point_robust(s, p, hint, accept); });
}

std::vector<EdgeStation> TrimJob::boundary_stations(double tol, std::optional<Point2>& hint) const {
    return std::visit(
        [&](const auto& job) {
            using T = std::decay_t<decltype(job)>;
            const double t = floored(job.memo, tol);
            if constexpr (std::is_same_v<T, Pcurve>) {
                return sample_pcurve_job(job, t, hint);
            } else {
                return sample_polyline_job(job, t, hint, true);
            }
        },
        kind);
}

std::vector<EdgeStation> TrimJob::lock_stations(double tol, std::optional<Point2>& hint) const {
    return boundary_stations(tol, hint);
}

std::optional<std::uint64_t> TrimJob::edge_key() const {
    return std::visit([](const auto& job) { return job.edge_key; }, kind);
}

double TrimJob::edge_tolerance() const {
    return std::visit([](const auto& job) { return job.edge_tolerance; }, kind);
}

std::uint64_t TrimJob::stations_cut() const {
    const auto* job = std::get_if<Pcurve>(&kind);
    // Only parameter-curve jobs carry this counter; a polyline job reports zero.
    return job ? job->stations_cut.read([](std::uint64_t c) { return c; }) : 0;
}

bool TrimJob::body_loop_flag() const {
    const auto* job = std::get_if<Polyline>(&kind);
    // Only polyline jobs copy the body's flag, so a parameter-curve job answers false whatever the
    // body holds.
    return job && job->loops_oriented != 0;
}

bool TrimJob::chord_needs_refinement(const Vec3& p0, const Vec3& p1, double tol) const {
    return std::visit(
        [&](const auto& job) {
            using T = std::decay_t<decltype(job)>;
            const double t = floored(job.memo, tol);
            if constexpr (std::is_same_v<T, Pcurve>) {
                return pcurve_chord_needs_refinement(job, p0, p1, t);
            } else {
                return polyline_chord_needs_refinement(job, p0, p1, t);
            }
        },
        kind);
}

bool TrimJob::is_straight() const {
    if (const auto* job = std::get_if<Pcurve>(&kind)) {
        // A line in parameter space is sure to be straight in space only on a plane; on a cylinder
        // it can be a helix.
        return job->pcurve && job->surface && plane_surface(*job->surface) &&
               std::holds_alternative<Curve::Line>(curve_basis(*job->pcurve).kind);
    }
    const auto& job = std::get<Polyline>(kind);
    // Judged by the space curve and not by the stored points: without a space curve the answer is
    // false, even if the points are collinear.
    return job.space_curve &&
           std::holds_alternative<Curve::Line>(curve_basis(*job.space_curve).kind);
}

namespace {

// A trim of an edge key on one surface: the first one there in face, loop and trim order.
struct KeyedTrim {
    std::uint64_t surface_index;
    std::uint64_t trim;
};

// Per edge key, each surface that carries it once, with the first trim there, so every job of
// the key copies its neighbours from one list.
BrepKeyMap<std::vector<KeyedTrim>> trims_by_edge_key(const TrimmedBrep& body) {
    BrepKeyMap<std::vector<KeyedTrim>> by_key;
    MemoMap<EdgeFaceKey, char> seen;
    for (const BrepFace& face : body.faces) {
        if (!brep_face_surface(body, face)) continue;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (!loop) continue;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (!trim || !trim->edge) continue;
                // Keyed by edge and surface, not by face, so a seam edge or two faces on one
                // surface enter the list once. If edge 7 occurs twice on surface 2 and once on
                // surface 5, its list holds surfaces 2 and 5.
                if (seen.emplace(EdgeFaceKey{*trim->edge, *face.surface}, 0).second) {
                    by_key[*trim->edge].push_back({*face.surface, t});
                }
            }
        }
    }
    return by_key;
}

// The jobs of one face's trims: a polyline job for a trim with usable points (unless they
// collapse to one point and a pcurve stands by), else a pcurve job; each with the other
// surfaces of its edge.
struct TrimJobMaker {
    const TrimmedBrep& body;
    BoundaryMemo& memo;
    // Not const, because the lookup uses operator[]. The keys already exist, since the jobs are
    // made from the same walk over faces, loops and trims that filled the map.
    BrepKeyMap<std::vector<KeyedTrim>>& by_key;
    double collapse_limit;

    void add_job(const BrepTrim& trim, std::uint64_t t, std::uint64_t own, const Surface* surface,
                 TrimJobLoop& jobs_loop) const;

private:
    void edge_neighbours(const BrepTrim& trim, std::uint64_t own, std::vector<EdgeFace>& neighbours,
                         std::vector<TrimPartner>& partners) const;
};

// The other surfaces that carry the trim's edge, with their first trim's pcurve there.
void TrimJobMaker::edge_neighbours(const BrepTrim& trim, std::uint64_t own,
                                   std::vector<EdgeFace>& neighbours,
                                   std::vector<TrimPartner>& partners) const {
    if (!trim.edge) return;
    for (const KeyedTrim& k : by_key[*trim.edge]) {
        // Skips the job's own surface, so an edge whose trims all lie on one surface, such as a
        // seam, gets no neighbours.
        if (k.surface_index == own) continue;
        const Surface* ns = brep_surface(body, k.surface_index);
        if (!ns) continue;
        // Neighbours and partners are appended together, so equal indices speak of the same
        // surface.
        neighbours.push_back({k.surface_index, ns});
        // Not null here: trims_by_edge_key lists a trim only after brep_trim has found it in the
        // same body.
        const BrepTrim* pt = brep_trim(body, k.trim);
        partners.push_back({brep_pcurve(body, pt->pcurve), pt->t0, pt->t1});
    }
}

void TrimJobMaker::add_job(const BrepTrim& trim, std::uint64_t t, std::uint64_t own,
                           const Surface* surface, TrimJobLoop& jobs_loop) const {
    std::vector<EdgeFace> neighbours;
    std::vector<TrimPartner> partners;
    edge_neighbours(trim, own, neighbours, partners);
    // Stays zero for a trim without an edge or an edge without a recorded tolerance.
    double edge_tol = 0.0;
    if (trim.edge) {
        const auto it = body.edge_tolerances.find(*trim.edge);
        if (it != body.edge_tolerances.end()) edge_tol = it->second;
    }
    const Curve* pcurve = brep_pcurve(body, trim.pcurve);
    const std::vector<Vec3>* points = brep_point_list(body, trim.point_list);
    // Stored points win unless they collapse and a parameter curve can replace them. Collapsed
    // points without such a curve still make a polyline job; a trim with neither makes a job whose
    // pcurve is null.
    const bool polyline = points && !(pcurve && point_list_collapses(*points, collapse_limit));
    if (polyline) {
        TrimJob::Polyline job;
        job.edge_key = trim.edge;
        job.neighbours = std::move(neighbours);
        job.points = points;
        // The partners gathered above are not handed over here; only the parameter-curve job below
        // takes them.
        job.memo = &memo;
        job.surface_index = own;
        job.surface = surface;
        job.space_curve = brep_space_curve(body, trim.space_curve);
        job.pcurve = pcurve;
        job.t0 = trim.t0;
        job.t1 = trim.t1;
        job.edge_tolerance = edge_tol;
        job.hint_cache.set_name("trim job: hint cache");
        job.refinement_tolerance.set_name("trim job: refinement tolerance");
        job.loops_oriented = body.loops_oriented;
        job.reversed = trim.reversed;
        job.key_marked = trim.edge && body.marked_edges.count(*trim.edge) ? 1 : 0;
        jobs_loop.jobs.emplace_back(std::move(job));
        return;
    }
    TrimJob::Pcurve job;
    job.edge_key = trim.edge;
    // End points and end tolerances are looked up by trim index, whereas edge tolerances are
    // looked up by edge key.
    const auto ends = body.trim_ends.find(t);
    if (ends != body.trim_ends.end()) job.end_points = ends->second;
    const auto end_tol = body.trim_end_tolerances.find(t);
    if (end_tol != body.trim_end_tolerances.end()) job.end_tolerance = end_tol->second;
    job.neighbours = std::move(neighbours);
    job.partners = std::move(partners);
    job.memo = &memo;
    job.surface_index = own;
    job.surface = surface;
    job.pcurve = pcurve;
    job.t0 = trim.t0;
    job.t1 = trim.t1;
    job.edge_tolerance = edge_tol;
    job.hint_cache.set_name("trim job: hint cache");
    job.stations_cut.set_name("trim job: stations cut");
    job.reversed = trim.reversed;
    jobs_loop.jobs.emplace_back(std::move(job));
}

}  // namespace

std::vector<TrimJobFace> make_trim_jobs(const TrimmedBrep& body, BoundaryMemo& memo) {
    return make_trim_jobs(body, memo, brep_characteristic_size(body));
}

std::vector<TrimJobFace> make_trim_jobs(const TrimmedBrep& body, BoundaryMemo& memo, double size) {
    // Jobs read the floor through their memo pointer each time they are used, so filling the same
    // memo for another body changes the floor of jobs made earlier.
    memo.tolerance_floor = std::isfinite(size) ? size * 1e-9 : 0.0;
    memo.body_size = std::isfinite(size) ? size : 0.0;
    // The absolute minimum keeps the limit above zero for tiny bodies: size 50 gives 5e-8, while
    // size 1e-4 would give 1e-13 and is raised to 1e-12.
    const double collapse_limit = max_num(1e-9 * size, 1e-12);
    BrepKeyMap<std::vector<KeyedTrim>> by_key = trims_by_edge_key(body);
    const TrimJobMaker maker{body, memo, by_key, collapse_limit};

    std::vector<TrimJobFace> out;
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        const BrepFace& face = body.faces[f];
        const Surface* surface = brep_face_surface(body, face);
        if (!surface) continue;
        const std::uint64_t own = *face.surface;
        // Faces without a surface are skipped, so positions in the output can differ from those in
        // the body; the face index f is stored for that reason.
        TrimJobFace jobs_face{f, own, {}};
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (!loop) continue;
            TrimJobLoop jobs_loop{loop->kind, {}};
            jobs_loop.jobs.reserve(loop->trims.size());
            for (const std::uint64_t t : loop->trims) {
                if (const BrepTrim* trim = brep_trim(body, t))
                    maker.add_job(*trim, t, own, surface, jobs_loop);
            }
            jobs_face.loops.push_back(std::move(jobs_loop));
        }
        out.push_back(std::move(jobs_face));
    }
    return out;
}

tl::expected<std::vector<std::vector<EdgeStation>>, std::string> face_boundary_stations(
    const TrimJobFace& face, double tol) {
    std::vector<std::vector<EdgeStation>> rings;
    try {
        for (const TrimJobLoop& loop : face.loops) {
            std::vector<EdgeStation> ring;
            // One hint runs through the jobs of a loop, so a job can start from where the one
            // before it left off. Each loop begins without one.
            std::optional<Point2> hint;
            for (const TrimJob& job : loop.jobs) {
                std::vector<EdgeStation> part = job.boundary_stations(tol, hint);
                ring.insert(ring.end(), part.begin(), part.end());
            }
            // Added even when the loop has no jobs, so ring i belongs to loop i of the face.
            rings.push_back(std::move(ring));
        }
    } catch (const InternalFault& fault) {
        // One failing job discards the rings already built for the face. Exceptions of other types
        // pass through to the caller.
        return tl::unexpected("face " + std::to_string(face.face) +
                              ": boundary sampling failed: " + fault.what());
    }
    return rings;
}

// Collects the ring entries from a up to but not including b, wrapping at n. With n 5, a 3 and b 1
// it returns entries 3, 4 and 0; equal ends give an empty arc, not the full ring.
std::pair<std::vector<Point2>, std::vector<Vec3>> ring_arc(std::span<const Point2> uvs,
                                                           std::span<const Vec3> points,
                                                           std::uint64_t n, std::uint64_t a,
                                                           std::uint64_t b) {
    std::pair<std::vector<Point2>, std::vector<Vec3>> out;
    // The walk steps modulo n, so it could not reach an end at or beyond n and would not stop, and
    // n of zero would divide by zero.
    if (a != b && (n == 0 || b >= n)) throw InternalFault("ring_arc: end index outside the ring");
    while (a != b) {
        if (a >= uvs.size() || a >= points.size()) {
            throw InternalFault("ring_arc: index outside the ring");
        }
        out.first.push_back(uvs[a]);
        out.second.push_back(points[a]);
        a = (a + 1) % n;
    }
    return out;
}

}  // namespace quillmont
