// Consecutive trims of a loop on one curve that join end to start become one trim, so that
// they are written as one edge.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "quillmont-brep-file/body_writer.hpp"

namespace quillmont::brep_file {

std::vector<Vec3> trim_points_in_order(const TrimmedBrep& body, std::uint64_t trim) {
    const BrepTrim* t = brep_trim(body, trim);
    const std::vector<Vec3>* list = t != nullptr ? brep_point_list(body, t->point_list) : nullptr;
    if (list == nullptr) return {};
    std::vector<Vec3> out = *list;
    if (t->reversed != 0) std::reverse(out.begin(), out.end());
    return out;
}

namespace {

// The first and last point of a trim in trim order, without copying the list.
bool trim_run_ends(const TrimmedBrep& body, std::uint64_t trim, Vec3& first, Vec3& last) {
    const BrepTrim* t = brep_trim(body, trim);
    const std::vector<Vec3>* list = t != nullptr ? brep_point_list(body, t->point_list) : nullptr;
    if (list == nullptr || list->empty()) return false;
    first = t->reversed != 0 ? list->back() : list->front();
    last = t->reversed != 0 ? list->front() : list->back();
    return true;
}

bool same_point(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

bool trims_continue(const TrimmedBrep& body, std::uint64_t a, std::uint64_t b) {
    // A trim index past the body never continues anything (the edge writer reports it).
    const BrepTrim* ta = brep_trim(body, a);
    const BrepTrim* tb = brep_trim(body, b);
    if (ta == nullptr || tb == nullptr) return false;
    if (!ta->space_curve || !tb->space_curve || *ta->space_curve != *tb->space_curve) return false;
    Vec3 fa, la, fb, lb;
    if (!trim_run_ends(body, a, fa, la) || !trim_run_ends(body, b, fb, lb)) return false;
    return same_point(la, fb);
}

std::optional<std::vector<std::uint64_t>> run_edge_keys(const TrimmedBrep& body,
                                                        std::span<const std::uint64_t> trims) {
    std::vector<std::uint64_t> keys;
    keys.reserve(trims.size());
    for (const std::uint64_t t : trims) {
        const BrepTrim* trim = brep_trim(body, t);
        if (trim == nullptr || !trim->edge) return std::nullopt;
        keys.push_back(*trim->edge);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

namespace {

// A loop's trims in runs along one space curve, each run starting where the one before it
// breaks off; the runs of every loop, and each loop's runs in order.
struct TrimRuns {
    std::vector<std::vector<std::uint64_t>> runs;
    std::vector<std::vector<std::size_t>> loop_runs;
};

TrimRuns collect_trim_runs(const TrimmedBrep& body) {
    TrimRuns out{{}, std::vector<std::vector<std::size_t>>(body.loops.size())};
    std::vector<std::vector<std::uint64_t>>& runs = out.runs;
    std::vector<std::vector<std::size_t>>& loop_runs = out.loop_runs;
    for (std::size_t l = 0; l < body.loops.size(); ++l) {
        const auto& t = body.loops[l].trims;
        const std::size_t n = t.size();
        if (n == 0) continue;
        std::size_t p = 0;
        bool found = false;
        for (std::size_t q = 0; q < n; ++q) {
            if (!trims_continue(body, t[(q + n - 1) % n], t[q])) {
                p = q;
                found = true;
                break;
            }
        }
        if (!found) p = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t trim = t[(p + k) % n];
            if (!loop_runs[l].empty() &&
                trims_continue(body, runs[loop_runs[l].back()].back(), trim)) {
                runs[loop_runs[l].back()].push_back(trim);
            } else {
                loop_runs[l].push_back(runs.size());
                runs.push_back({trim});
            }
        }
    }
    return out;
}

// Where a run starts, and whether it goes all the way round to its own start in a loop with
// other runs: it must then start where those meet it.
struct RunEnds {
    bool pinned_round = false;
    Vec3 start;
};

std::vector<RunEnds> pinned_run_ends(const TrimmedBrep& body, const TrimRuns& r) {
    std::vector<RunEnds> ends(r.runs.size());
    for (std::size_t l = 0; l < body.loops.size(); ++l) {
        if (r.loop_runs[l].size() < 2) continue;
        for (const std::size_t k : r.loop_runs[l]) {
            Vec3 first, last, unused;
            if (!trim_run_ends(body, r.runs[k].front(), first, unused) ||
                !trim_run_ends(body, r.runs[k].back(), unused, last))
                continue;
            ends[k] = {same_point(first, last), first};
        }
    }
    return ends;
}

// Which runs of several trims become one trim: every run sharing one of its edges has the same
// edges. Two runs of one edge that go round, pinned, and start apart cannot both be one whole
// edge with one vertex (two walls whose seams meet a shared rim at different points), so both
// keep their pieces. A run alone in its loop may start anywhere.
std::vector<bool> mergeable_runs(
    const TrimmedBrep& body, const TrimRuns& r,
    const std::vector<std::optional<std::vector<std::uint64_t>>>& run_keys) {
    const std::vector<std::vector<std::uint64_t>>& runs = r.runs;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> key_runs;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        for (const std::uint64_t trim : runs[k]) {
            const BrepTrim* t = brep_trim(body, trim);
            if (t != nullptr && t->edge) key_runs[*t->edge].push_back(k);
        }
    }
    const std::vector<RunEnds> ends = pinned_run_ends(body, r);
    std::vector<bool> merged(runs.size(), false);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].size() < 2 || !run_keys[k]) continue;
        bool ok = true;
        for (const std::uint64_t key : *run_keys[k]) {
            for (const std::size_t other : key_runs[key]) {
                if (!run_keys[other] || *run_keys[other] != *run_keys[k]) {
                    ok = false;
                    break;
                }
                if (other != k && ends[k].pinned_round && ends[other].pinned_round &&
                    !same_point(ends[k].start, ends[other].start)) {
                    ok = false;
                    break;
                }
            }
            if (!ok) break;
        }
        merged[k] = ok;
    }
    return merged;
}

}  // namespace

TrimmedBrep merge_trim_runs(const TrimmedBrep& body) {
    const TrimRuns r = collect_trim_runs(body);
    const std::vector<std::vector<std::uint64_t>>& runs = r.runs;
    std::vector<std::optional<std::vector<std::uint64_t>>> run_keys(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) run_keys[k] = run_edge_keys(body, runs[k]);
    const std::vector<bool> merged = mergeable_runs(body, r, run_keys);
    // Each merged run becomes one trim over its points, on the run's first edge key.
    TrimmedBrep m = trimmed_brep_clone(body);
    for (std::size_t l = 0; l < body.loops.size(); ++l) {
        std::vector<std::uint64_t> trims;
        for (const std::size_t k : r.loop_runs[l]) {
            if (!merged[k]) {
                trims.insert(trims.end(), runs[k].begin(), runs[k].end());
                continue;
            }
            std::vector<Vec3> points;
            for (std::size_t i = 0; i < runs[k].size(); ++i) {
                std::vector<Vec3> part = trim_points_in_order(body, runs[k][i]);
                points.insert(points.end(), part.begin() + (i == 0 ? 0 : 1), part.end());
            }
            m.point_lists.push_back(std::move(points));
            BrepTrim t;
            t.point_list = m.point_lists.size() - 1;
            t.edge = run_keys[k]->front();
            t.space_curve = body.trims[runs[k].front()].space_curve;
            m.trims.push_back(t);
            trims.push_back(m.trims.size() - 1);
        }
        m.loops[l].trims = std::move(trims);
    }
    return m;
}

namespace {

bool near_point(const Vec3& p, const Vec3& q) {
    const double scale =
        std::fmax(1.0, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
    return distance(p, q) <= 1e-9 * scale;
}

// Whether the middle point of one polyline lies on the other.
bool middle_on(const std::vector<Vec3>& pa, const std::vector<Vec3>& pb) {
    const Vec3& m = pa[pa.size() / 2];
    for (std::size_t k = 0; k + 1 < pb.size(); ++k) {
        const Vec3 d = pb[k + 1] - pb[k];
        const double dd = dot(d, d);
        const double s = dd > 0.0 ? std::clamp(dot(m - pb[k], d) / dd, 0.0, 1.0) : 0.0;
        if (near_point(m, pb[k] + d * s)) return true;
    }
    return false;
}

// Whether a trim's points are its curve's own: a list of its two ends stands for a line only.
bool points_follow_curve(const TrimmedBrep& body, std::uint64_t trim,
                         const std::vector<Vec3>& points) {
    if (points.size() > 2) return true;
    const BrepTrim* t = brep_trim(body, trim);
    const Curve* c = t != nullptr ? brep_space_curve(body, t->space_curve) : nullptr;
    return c != nullptr && std::holds_alternative<Curve::Line>(curve_basis(*c).kind);
}

// Whether trim b walks straight back over the points of trim a.
bool walks_back_over(const TrimmedBrep& body, std::uint64_t ia, std::uint64_t ib) {
    const std::vector<Vec3> pa = trim_points_in_order(body, ia);
    const std::vector<Vec3> pb = trim_points_in_order(body, ib);
    if (pa.size() < 2 || pb.size() < 2 || !near_point(pa.back(), pb.front()) ||
        !near_point(pa.front(), pb.back()) || near_point(pa.front(), pa.back()) ||
        !points_follow_curve(body, ia, pa) || !points_follow_curve(body, ib, pb)) {
        return false;
    }
    return middle_on(pa, pb) && middle_on(pb, pa);
}

}  // namespace

void drop_out_and_back(TrimmedBrep& body) {
    std::unordered_map<std::uint64_t, std::size_t> uses;
    for (const BrepLoop& loop : body.loops) {
        for (const std::uint64_t t : loop.trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim != nullptr && trim->edge) ++uses[*trim->edge];
        }
    }
    // Whether trim b walks back over a on another edge of the same points (a file's two edges
    // of one curve and the same ends), each edge bounding another face too. One edge walked
    // there and back is left alone: on a closed surface it is a seam.
    const auto walks_back = [&](std::uint64_t ia, std::uint64_t ib) {
        const BrepTrim* a = brep_trim(body, ia);
        const BrepTrim* b = brep_trim(body, ib);
        if (a == nullptr || b == nullptr || !a->edge || !b->edge || a->edge == b->edge ||
            uses[*a->edge] < 2 || uses[*b->edge] < 2) {
            return false;
        }
        return walks_back_over(body, ia, ib);
    };
    for (BrepLoop& loop : body.loops) {
        std::vector<std::uint64_t>& t = loop.trims;
        // A loop of two trims out and back is a slit, which the writer keeps.
        for (std::size_t i = 0; t.size() > 2 && i < t.size();) {
            const std::size_t j = (i + 1) % t.size();
            if (!walks_back(t[i], t[j])) {
                ++i;
                continue;
            }
            // Two edges over the same points are one: their other uses meet on it.
            const std::uint64_t keep = *body.trims[t[i]].edge;
            const std::uint64_t gone = *body.trims[t[j]].edge;
            for (BrepTrim& other : body.trims) {
                if (other.edge == gone) other.edge = keep;
            }
            uses[keep] += uses[gone] - 2;
            uses[gone] = 0;
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)));
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(std::min(i, j)));
            // The trims around the gap may now form a spike of their own.
            i = i == 0 ? 0 : i - 1;
        }
    }
}

void drop_flat_slit_faces(TrimmedBrep& body) {
    std::erase_if(body.faces, [&](const BrepFace& face) {
        const Surface* s = brep_face_surface(body, face);
        if (s == nullptr || !std::holds_alternative<Surface::Plane>(s->kind) || face.loops.empty())
            return false;
        return std::all_of(face.loops.begin(), face.loops.end(), [&](std::uint64_t l) {
            const BrepLoop* loop = brep_loop(body, l);
            return loop != nullptr && loop->trims.size() == 2 &&
                   walks_back_over(body, loop->trims[0], loop->trims[1]);
        });
    });
}

}  // namespace quillmont::brep_file
