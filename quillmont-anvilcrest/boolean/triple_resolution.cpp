/*
 * Rebuilds the outline rings around each triple point so that its three faces share the same
 * traced vertices there. For one triple, a Resolver finds where each face's ring passes through
 * the zone, works out which curves it comes in and leaves by, traces the three curves and only
 * then writes. The checks come before the first write, so giving up at one of them leaves rings,
 * pool and face maps as they were. Triples run one after another on the same rings and context, so
 * a later one sees what earlier ones rewrote.
 */
#include "quillmont-anvilcrest/boolean/triple_resolution.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/why_lines.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

std::string face_text(const FaceRef& f) {
    return fmt::format("({}, {})", f.operand, f.face);
}

// One unbroken stretch of ring vertices inside the zone: length ids of faces_[record].rings[ring],
// from index start. It may wrap past the end, so indices are taken modulo the ring size: in a ring
// of 6 with positions 5, 0 and 1 inside, start is 5 and length is 3. The two sides stay default
// until classify fills them.
struct ZoneRun {
    std::size_t record = 0;
    std::size_t ring = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    CurveSide in;
    CurveSide out;
};

// The two face positions a curve separates.
constexpr std::array<std::array<int, 2>, 3> kCurvePositions{{{0, 1}, {0, 2}, {1, 2}}};

// Handles a single triple point. It keeps references to the triple, the faces and the context and
// edits the last two in place, so all three must outlive it.
class Resolver {
public:
    Resolver(const TriplePoint& t, std::vector<OutlinedFace>& faces, TripleContext& ctx, bool why)
        : t_(t), faces_(faces), ctx_(ctx), why_(why), where_(to_string(t.point)) {}

    void run() {
        std::array<const Surface*, 3> surfaces{};
        // Without a surface and a tangent plane for each face the curves have no computable
        // direction. These first exits print nothing, even with diagnostics on, unlike the later
        // ones that go through say.
        for (std::size_t i = 0; i < 3; ++i) {
            surfaces[i] = ctx_.surfaces.face_surface(t_.faces[i].operand, t_.faces[i].face);
            if (surfaces[i] == nullptr) return;
        }
        std::array<Vec3, 3> normals;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto lp = surface_local_plane(*surfaces[i], t_.point);
            if (!lp) return;
            normals[i] = lp->normal;
        }
        // Curve k runs along the cross product of its two faces' normals, which vanishes when the
        // normals are parallel. Which way the product points is of no account here, since the
        // sides found below choose the direction to trace.
        std::array<Vec3, 3> tangents;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto tk =
                try_normalize(cross(normals[static_cast<std::size_t>(kCurvePositions[k][0])],
                                    normals[static_cast<std::size_t>(kCurvePositions[k][1])]));
            if (!tk) return;
            tangents[k] = *tk;
        }
        if (intruded()) return;
        std::array<ZoneRun, 3> runs;
        std::vector<std::pair<std::size_t, std::size_t>> inside_rings;
        for (int p = 0; p < 3; ++p) {
            if (!find_run(p, runs[static_cast<std::size_t>(p)], inside_rings)) return;
        }
        for (int p = 0; p < 3; ++p) {
            if (!classify(p, surfaces, tangents, runs[static_cast<std::size_t>(p)])) return;
        }
        // Each curve borders two faces, and both must see it leave the point on the same side. The
        // agreed side then multiplies the tangent to give the direction for trace.
        std::array<std::optional<double>, 3> sides;
        for (const ZoneRun& r : runs) {
            for (const CurveSide& cs : {r.in, r.out}) {
                auto& side = sides[static_cast<std::size_t>(cs.curve)];
                if (side && *side != cs.side) {
                    say(fmt::format("two faces leave along curve {} opposite ways", cs.curve));
                    return;
                }
                side = cs.side;
            }
        }
        // Along a shared curve one face must come in and the other leave, or the rings would not
        // be oriented consistently. Face 0 going from curve 0 to 1, face 2 from 1 to 2 and face 1
        // from 2 to 0 passes. The check also ensures that every entry of sides holds a value
        // before it is dereferenced below.
        for (int k = 0; k < 3; ++k) {
            const auto ins = std::count_if(runs.begin(), runs.end(),
                                           [&](const ZoneRun& r) { return r.in.curve == k; });
            const auto outs = std::count_if(runs.begin(), runs.end(),
                                            [&](const ZoneRun& r) { return r.out.curve == k; });
            if (ins != 1 || outs != 1) {
                say(fmt::format("curve {} is come in along {} times and left along {}", k, ins,
                                outs));
                return;
            }
        }
        std::array<std::vector<Vec3>, 3> curves;
        for (std::size_t k = 0; k < 3; ++k) {
            const Surface& a = *surfaces[static_cast<std::size_t>(kCurvePositions[k][0])];
            const Surface& b = *surfaces[static_cast<std::size_t>(kCurvePositions[k][1])];
            std::string reason;
            if (!trace(a, b, *sides[k] * tangents[k], curves[k], reason)) {
                say(fmt::format("curve {}: {}", k, reason));
                return;
            }
        }
        // Curves 1 and 2 both border the pierced face, whose ring runs in along one and out along
        // the other, so points this close would pinch it. The triple point is in neither list, so
        // the end they share does not trip the test.
        for (const Vec3& p : curves[1]) {
            for (const Vec3& q : curves[2]) {
                if (distance(p, q) <= 0.5 * ctx_.tol) {
                    say("its two new curves run within half the tolerance of each other");
                    return;
                }
            }
        }
        register_and_rewrite(curves, runs, inside_rings);
    }

private:
    void say(const std::string& what) const {
        if (why_)
            write_diagnostic_line(
                fmt::format("[bool-why] triple {}: {}, left as it was", where_, what));
    }

    // A vertex at exactly the radius counts as outside, because the comparison is strict.
    bool inside(std::uint64_t id) const {
        if (id >= ctx_.pool.points.size())
            throw InternalFault("resolve_triples: a vertex id beyond the pool");
        return t_.radius > distance(ctx_.pool.points[id], t_.point);
    }

    // Several records can carry the same face and so give the same position, which is why callers
    // scan all of faces_. The result is -1 for a face that is not one of the three.
    int position_of(const OutlinedFace& f) const {
        for (int p = 0; p < 3; ++p) {
            const FaceRef& r = t_.faces[static_cast<std::size_t>(p)];
            if (r.operand == f.operand && r.face == f.face) return p;
        }
        return -1;
    }

    // A fourth face with a vertex in the zone would keep its old vertices while the rings beside
    // it are rewritten, and the outlines would no longer match. One such vertex is enough to give
    // up the triple.
    bool intruded() const {
        for (const OutlinedFace& f : faces_) {
            if (position_of(f) >= 0) continue;
            for (const OutlineRing& ring : f.rings) {
                for (const std::uint64_t id : ring) {
                    if (inside(id)) {
                        say(fmt::format("face {}, not one of its three, reaches into its zone",
                                        face_text({f.operand, f.face})));
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // Counts the runs of face position p over all rings of all its records and succeeds only on
    // exactly one. Rings wholly inside the zone are set aside for removal and not counted.
    bool find_run(int p, ZoneRun& run,
                  std::vector<std::pair<std::size_t, std::size_t>>& inside_rings) const {
        std::size_t count = 0;
        for (std::size_t fi = 0; fi < faces_.size(); ++fi) {
            if (position_of(faces_[fi]) != p) continue;
            for (std::size_t ri = 0; ri < faces_[fi].rings.size(); ++ri) {
                const OutlineRing& ring = faces_[fi].rings[ri];
                const std::size_t n = ring.size();
                std::vector<bool> in(n);
                bool all = true;
                for (std::size_t k = 0; k < n; ++k) {
                    in[k] = inside(ring[k]);
                    all = all && in[k];
                }
                // An empty ring also lands here, since all is never cleared for it.
                if (all) {
                    inside_rings.emplace_back(fi, ri);
                    continue;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    // A run starts at an inside vertex whose cyclic predecessor is outside, so a
                    // run across the ring's end is counted once. At least one vertex is outside at
                    // this point, which is also what stops the length loop.
                    if (!in[k] || in[(k + n - 1) % n]) continue;
                    std::size_t len = 0;
                    while (in[(k + len) % n]) ++len;
                    // Only the first run is stored; further ones are counted for the message.
                    if (++count == 1) run = {fi, ri, k, len, {}, {}};
                }
            }
        }
        if (count != 1) {
            say(fmt::format("face {} passes its zone {} times",
                            face_text(t_.faces[static_cast<std::size_t>(p)]), count));
            return false;
        }
        return true;
    }

    // Judges each end of the run by the nearest ring vertex outside it. If the ring has only one
    // vertex outside, both neighbours are that vertex, so the ends cannot get different curves and
    // the triple is given up.
    bool classify(int p, const std::array<const Surface*, 3>& surfaces,
                  const std::array<Vec3, 3>& tangents, ZoneRun& run) const {
        const OutlineRing& ring = faces_[run.record].rings[run.ring];
        const std::size_t n = ring.size();
        const std::array<int, 2> others =
            p == 0 ? std::array{1, 2} : (p == 1 ? std::array{0, 2} : std::array{0, 1});
        const auto side_of = [&](std::uint64_t id) {
            return curve_side_of_point(surfaces, p, others, tangents, t_.point,
                                       ctx_.pool.points[id]);
        };
        const auto before = side_of(ring[(run.start + n - 1) % n]);
        const auto after = side_of(ring[(run.start + run.length) % n]);
        const std::string face = face_text(t_.faces[static_cast<std::size_t>(p)]);
        if (!before || !after) {
            say(fmt::format("face {} has a neighbour on no side of it", face));
            return false;
        }
        if (before->curve == after->curve) {
            say(fmt::format("face {} comes in and leaves along one curve", face));
            return false;
        }
        run.in = *before;
        run.out = *after;
        return true;
    }

    // Walks outward from the triple point at growing distances up to the radius, solving for an
    // exact point at each, then splits the chords that sag too far. A failure returns false with
    // the reason filled in.
    bool trace(const Surface& a, const Surface& b, const Vec3& dir, std::vector<Vec3>& out,
               std::string& reason) const {
        const auto dn = try_normalize(dir);
        if (!dn) {
            reason = "no direction along it";
            return false;
        }
        // big_d stays fixed and tells the solver which side of the centre to stay on, while d
        // turns with the curve and serves the starting guesses.
        const Vec3 big_d = *dn;
        Vec3 d = big_d;
        const double r = t_.radius;
        // At least two steps are taken, each no longer than t_.step unless the cast saturates. A
        // radius of 1.0 with a step of 0.3 gives ceil(3.33) = 4, so points at 0.25, 0.5, 0.75 and
        // 1.0; a step of 2.0 gives 1, raised to 2.
        std::uint64_t count = saturate_cast<std::uint64_t>(std::ceil(r / t_.step));
        if (count < 3) count = 2;
        std::vector<std::pair<double, Vec3>> samples{{0.0, t_.point}};
        for (std::uint64_t j = 1; j <= count; ++j) {
            const double s = static_cast<double>(j) * r / static_cast<double>(count);
            const auto& [s_prev, x_prev] = samples.back();
            const Vec3 guess = x_prev + d * (s - s_prev);
            const auto x = solve_triple_point(a, b, t_.point, big_d, s, guess, ctx_.tol);
            if (!x) {
                reason = fmt::format("no exact point {:.3f} along it", s);
                return false;
            }
            // The new point must lie ahead of the previous one along the last tangent. The negated
            // comparison rejects a NaN as well.
            if (!(dot(*x - x_prev, d) > 0.0)) {
                reason = fmt::format("the point {:.3f} along it turns back", s);
                return false;
            }
            const auto pa = surface_local_plane(a, *x);
            const auto pb = surface_local_plane(b, *x);
            const auto nd = pa && pb ? try_normalize(cross(pa->normal, pb->normal)) : std::nullopt;
            if (!nd) {
                reason = "no tangent along it";
                return false;
            }
            // The cross product may point back along the curve, so it is flipped to agree with the
            // step just made; otherwise the next guess would start on the wrong side.
            d = dot(*nd, *x - x_prev) < 0.0 ? -*nd : *nd;
            samples.emplace_back(s, *x);
        }
        // l moves on only once its chord fits. If the chord from 0 to 0.5 sags, the exact point at
        // 0.25 is inserted and the chord from 0 to 0.25 is tested next.
        for (std::size_t l = 1; l < samples.size();) {
            const double sm = (samples[l - 1].first + samples[l].first) / 2.0;
            const Vec3 mid = midpoint(samples[l - 1].second, samples[l].second);
            const auto m = solve_triple_point(a, b, t_.point, big_d, sm, mid, ctx_.tol);
            if (!m) {
                reason = fmt::format("no exact point {:.3f} along it", sm);
                return false;
            }
            if (distance_to_segment(*m, samples[l - 1].second, samples[l].second) <= ctx_.tol) {
                ++l;
            } else if (samples.size() > 64) {
                // More than 64 samples means at least 64 pieces. The limit matters only when a
                // chord still sags, so a long first sampling that already fits is accepted.
                reason = fmt::format("{} pieces of it still sag past the tolerance", 64);
                return false;
            } else {
                samples.insert(samples.begin() + static_cast<std::ptrdiff_t>(l), {sm, *m});
            }
        }
        out.clear();
        // The order runs from the rim of the zone inward and stops at index 1, leaving out the
        // triple point, which gets its own id in register_and_rewrite.
        for (std::size_t k = samples.size(); k-- > 1;) out.push_back(samples[k].second);
        return true;
    }

    // Pushes each curve's points once, so the two faces beside it take the same ids and their
    // outlines meet vertex for vertex.
    void register_and_rewrite(const std::array<std::vector<Vec3>, 3>& curves,
                              const std::array<ZoneRun, 3>& runs,
                              std::vector<std::pair<std::size_t, std::size_t>>& inside_rings) {
        const std::vector<FaceRef> all{t_.faces.begin(), t_.faces.end()};
        const std::uint64_t id_p = welded_points_push(ctx_.pool, t_.point);
        ctx_.vertex_faces[id_p] = all;
        ctx_.crossing_faces[id_p] = all;
        ctx_.pinned.insert(id_p);
        std::array<std::vector<std::uint64_t>, 3> ids;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::vector<FaceRef> pair{
                t_.faces[static_cast<std::size_t>(kCurvePositions[k][0])],
                t_.faces[static_cast<std::size_t>(kCurvePositions[k][1])]};
            for (const Vec3& p : curves[k]) {
                const std::uint64_t id = welded_points_push(ctx_.pool, p);
                ctx_.vertex_faces[id] = pair;
                // Curve 0 separates two faces of one operand, so its points are no crossing
                // vertices. They also fail on_both_operands, and without the pin below
                // thin_rings_to_corners could drop them.
                if (pair[0].operand != pair[1].operand) ctx_.crossing_faces[id] = pair;
                ctx_.pinned.insert(id);
                ids[k].push_back(id);
            }
        }
        // The new ring goes inward along one curve, through the triple point, outward along the
        // other and on with the old vertices outside the run. With n = 8, start = 2 and length =
        // 3, the old positions kept are 5, 6, 7, 0 and 1.
        for (const ZoneRun& run : runs) {
            OutlineRing& ring = faces_[run.record].rings[run.ring];
            const std::size_t n = ring.size();
            OutlineRing rewritten(ids[static_cast<std::size_t>(run.in.curve)]);
            rewritten.push_back(id_p);
            const auto& out = ids[static_cast<std::size_t>(run.out.curve)];
            rewritten.insert(rewritten.end(), out.rbegin(), out.rend());
            for (std::size_t k = 0; k < n - run.length; ++k)
                rewritten.push_back(ring[(run.start + run.length + k) % n]);
            ring = std::move(rewritten);
        }
        // The runs refer to rings by index, so nothing is erased until all three are rewritten.
        // Erasing from the highest index down keeps the remaining indices valid.
        std::sort(inside_rings.begin(), inside_rings.end());
        inside_rings.erase(std::unique(inside_rings.begin(), inside_rings.end()),
                           inside_rings.end());
        for (auto it = inside_rings.rbegin(); it != inside_rings.rend(); ++it) {
            auto& rings = faces_[it->first].rings;
            rings.erase(rings.begin() + static_cast<std::ptrdiff_t>(it->second));
        }
        if (why_) {
            write_diagnostic_line(fmt::format("[bool-why] triple {} r {:.3f}: rebuilt in {}",
                                              where_, t_.radius, face_triple_text(t_.faces)));
        }
    }

    const TriplePoint& t_;
    std::vector<OutlinedFace>& faces_;
    TripleContext& ctx_;
    bool why_;
    std::string where_;
};

}  // namespace

// An id without an entry counts as lying on neither operand.
bool on_both_operands(const VertexFaces& vertex_faces, std::uint64_t id) {
    const auto it = vertex_faces.find(id);
    if (it == vertex_faces.end()) return false;
    bool first = false;
    bool second = false;
    for (const FaceRef& f : it->second) {
        first = first || f.operand == 0;
        second = second || f.operand == 1;
    }
    return first && second;
}

void resolve_triples(const std::vector<TriplePoint>& triples, std::vector<OutlinedFace>& faces,
                     TripleContext& context) {
    const bool why = bool_why_on();
    for (const TriplePoint& t : triples) Resolver(t, faces, context, why).run();
}

void trace_triple_points(const std::vector<TriplePoint>& triples) {
    if (!bool_why_on()) return;
    for (const TriplePoint& t : triples) {
        write_diagnostic_line(fmt::format("[bool-why] triple point {} r {:.3f} of {}",
                                          to_string(t.point), t.radius, face_triple_text(t.faces)));
    }
}

bool is_ring_corner(const std::array<IdSet, 2>& mesh_corners, const VertexFaces& vertex_faces,
                    const IdSet& pinned, std::uint64_t id) {
    return mesh_corners[0].contains(id) || mesh_corners[1].contains(id) ||
           on_both_operands(vertex_faces, id) || pinned.contains(id);
}

void thin_rings_to_corners(std::vector<OutlinedFace>& faces,
                           const std::array<IdSet, 2>& mesh_corners,
                           const VertexFaces& vertex_faces, const IdSet& pinned) {
    for (OutlinedFace& f : faces) {
        for (OutlineRing& ring : f.rings) {
            std::erase_if(ring, [&](std::uint64_t id) {
                return !is_ring_corner(mesh_corners, vertex_faces, pinned, id);
            });
        }
        // Fewer than three vertices enclose no area. A face that loses all its rings stays in
        // faces with an empty list.
        std::erase_if(f.rings, [](const OutlineRing& r) { return r.size() < 3; });
    }
}

// Ids in the range without an entry add nothing, and an empty range gives 0.
std::uint64_t count_crossing_vertices(const VertexFaces& vertex_faces, std::uint64_t first,
                                      std::uint64_t end) {
    std::uint64_t n = 0;
    for (std::uint64_t id = first; id < end; ++id) n += on_both_operands(vertex_faces, id) ? 1 : 0;
    return n;
}

}  // namespace quillmont::anvilcrest::boolean
