/*
 * Flattens surface patches into the arrays of one GpuPack, where each patch record refers to its
 * loops, curve samples and NURBS floats by first index and count. gpu_pack first counts how many
 * patches use each edge key, then appends patch by patch, calling pack_surface_header,
 * pack_curve_samples and pack_nurbs_data for the surface. Curves are sampled evenly and then
 * refined by halving until they meet the patch tolerance or a cap. World positions lose
 * settings.origin before they are narrowed to float, and each kind of surface takes it off in
 * exactly one place.
 */
#include "quillmont/scene/gpu_pack.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace gpu_pack_detail {

// The cast wraps at 2^32, so each array of the pack has to stay below that many elements.
std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// Callers subtract the origin first, because float is coarse far from zero: near 1000000 its step
// is 0.0625, so 1000000.01 would become 1000000.
std::array<float, 4> f4(const Vec3& v, float w = 0.0f) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), w};
}

std::array<float, 4> f4(double a, double b, double c, double d) {
    return {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
            static_cast<float>(d)};
}

// [min(a, b), max(a, b)] within [min(c, d), max(c, d)]; the second range whole when the two
// share no interval (empty or a single value).
std::pair<double, double> sampled_range(double a, double b, double c, double d) {
    // The ends may come in either order and the result ascends. With a = 5, b = 1 and the second
    // range 0 to 3 the result is [1, 3]; with a = 3, b = 4 they only touch at 3, so it is [0, 3].
    const double lo1 = min_num(a, b), hi1 = max_num(a, b);
    const double lo2 = min_num(c, d), hi2 = max_num(c, d);
    const double lo = max_num(lo1, lo2), hi = min_num(hi1, hi2);
    if (lo < hi) return {lo, hi};
    return {lo2, hi2};
}

double chord_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = b - a;
    // The clamp measures to the segment, not to its endless line: for a = (0,0,0), b = (10,0,0)
    // and p = (13,4,0), t is 1.3, cut to 1, and the distance is 5. The tiny floor keeps a chord of
    // no length from dividing 0 by 0; t is then 0 and the distance is to a.
    const double t = clamp_num(dot(p - a, ab) / max_num(length_squared(ab), 1e-300), 0.0, 1.0);
    return distance(p, a + ab * t);
}

// Parameter and point stay in double and unshifted during refinement; only the finished list is
// narrowed.
struct Sample {
    double s;
    Vec3 p;
};

// Returns samples in ascending parameter order, at least 49 and at most 1024, with the parameter
// in the fourth component.
std::vector<CurveSample> sample_adaptive(const std::function<Vec3(double)>& at, double lo,
                                         double hi, double tolerance, const Vec3& origin) {
    std::vector<Sample> list;
    list.reserve(49);
    for (int i = 0; i < 48; ++i) {
        // The first 48 of the 49 points that bound 48 equal intervals: from 0 to 96 these are 0,
        // 2, 4 up to 94, and the line after the loop adds 96.
        const double s = lo + (static_cast<double>(i) / 48.0) * (hi - lo);
        list.push_back({s, at(s)});
    }
    list.push_back({lo + (hi - lo), at(lo + (hi - lo))});

    // A zero, negative, infinite or NaN tolerance skips refinement and leaves the 49 even samples.
    if (tolerance > 0.0 && std::isfinite(tolerance)) {
        const double cos15 = 0.9659258262890683;
        // The tests run from cheap to costly: m is already evaluated, while each quarter point
        // needs another evaluation of the curve.
        const auto splits = [&](const Sample& a, const Sample& b, const Vec3& m) {
            if (chord_distance(m, a.p, b.p) > tolerance) return true;
            const Vec3 ma = m - a.p, bm = b.p - m;
            const double la = length(ma), lb = length(bm);
            // Splits where the path turns by more than 15 degrees at m, written without a
            // division. For halves of length 1, a turn of 20 degrees gives a dot product of 0.940,
            // below 0.966, and splits; 10 degrees gives 0.985 and does not. Halves no longer than
            // the tolerance are exempt, or a sharp corner would be halved up to the cap.
            if (la > tolerance && lb > tolerance && la * lb * cos15 > dot(ma, bm)) return true;
            // An S-shaped span can cross its chord at the midpoint and look straight there; the
            // quarter points catch it.
            if (chord_distance(at(a.s + 0.25 * (b.s - a.s)), a.p, b.p) > tolerance) return true;
            return chord_distance(at(a.s + 0.75 * (b.s - a.s)), a.p, b.p) > tolerance;
        };
        while (list.size() < 1024) {
            std::vector<Sample> next;
            next.reserve(std::min<std::size_t>(list.size() * 2, 1024));
            std::size_t inserted = 0;
            for (std::size_t i = 0; i + 1 < list.size(); ++i) {
                next.push_back(list[i]);
                // list.size() + inserted is the length the new list will have. Once it reaches
                // 1024 the remaining samples are only copied, so a pass over 600 samples adds at
                // most 424, and the low end of the range gets them first.
                if (list.size() + inserted > 1023) continue;
                const double sm = (list[i].s + list[i + 1].s) / 2.0;
                const Vec3 m = at(sm);
                if (splits(list[i], list[i + 1], m)) {
                    next.push_back({sm, m});
                    ++inserted;
                }
            }
            // The loop copies only the left end of each interval, so the last sample is added
            // here.
            next.push_back(list.back());
            list = std::move(next);
            // A pass without a split means that all intervals meet the tests, and another pass
            // would change nothing.
            if (inserted == 0) break;
        }
    }

    std::vector<CurveSample> out;
    out.reserve(list.size());
    for (const Sample& s : list) {
        out.push_back(f4(s.p - origin, static_cast<float>(s.s)));
    }
    return out;
}

std::vector<CurveSample> sample_curve_over(const Curve& curve, double a, double b,
                                           double tolerance, const Vec3& origin) {
    const auto [d0, d1] = curve_domain(curve);
    // The range is cut to the curve's domain so that the curve is not evaluated outside it; a
    // range that misses the domain gives the whole domain.
    const auto [lo, hi] = sampled_range(a, b, d0, d1);
    return sample_adaptive([&](double t) { return curve_point(curve, t); }, lo, hi, tolerance,
                           origin);
}

}  // namespace gpu_pack_detail

std::vector<CurveSample> sample_curve_adaptive(const Curve& curve, double a, double b,
                                               double tolerance) {
    return gpu_pack_detail::sample_curve_over(curve, a, b, tolerance, Vec3{});
}

PackedSurfaceHeader pack_surface_header(const Surface& surface, const GpuPackSettings& settings) {
    using gpu_pack_detail::f4;
    PackedSurfaceHeader h;
    const Vec3& o = settings.origin;
    // Only the frame's origin is a position and gets shifted. The axes are directions, which a
    // shift must not change.
    const auto frame = [&](PackedSurfaceKind kind, const Frame& f) {
        h.kind = kind;
        h.base_point = f4(f.origin - o);
        h.axis_x = f4(f.x_axis);
        h.axis_y = f4(f.y_axis);
        h.axis_z = f4(f.z_axis);
    };
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Surface::Plane>) {
                frame(PackedSurfaceKind::Plane, s.frame);
            } else if constexpr (std::is_same_v<S, Surface::Cylinder>) {
                frame(PackedSurfaceKind::Cylinder, s.frame);
                h.params = f4(s.radius, 0.0, 0.0, 0.0);
            } else if constexpr (std::is_same_v<S, Surface::Cone>) {
                frame(PackedSurfaceKind::Cone, s.frame);
                h.params = f4(s.radius, s.half_angle, 0.0, 0.0);
            } else if constexpr (std::is_same_v<S, Surface::Sphere>) {
                frame(PackedSurfaceKind::Sphere, s.frame);
                h.params = f4(s.radius, 0.0, 0.0, 0.0);
            } else if constexpr (std::is_same_v<S, Surface::Torus>) {
                frame(PackedSurfaceKind::Torus, s.frame);
                h.params = f4(s.major_radius, s.minor_radius, 0.0, 0.0);
            } else if constexpr (std::is_same_v<S, Surface::Nurbs>) {
                // Just the kind is set: the shape travels in nurbs_data, where the poles are
                // shifted.
                h.kind = PackedSurfaceKind::Nurbs;
            } else if constexpr (std::is_same_v<S, Surface::Revolution>) {
                h.kind = PackedSurfaceKind::Revolution;
                h.base_point = f4(s.axis_origin - o);
                h.axis_z = f4(s.axis_direction);
                h.params = f4(s.angle_params.first, s.angle_params.second, s.angles.first,
                              s.angles.second);
                h.swapped = s.swapped;
            } else if constexpr (std::is_same_v<S, Surface::Extrusion>) {
                h.kind = PackedSurfaceKind::Extrusion;
                // A direction is not shifted. The extrusion's origin shift is in its curve samples
                // instead.
                h.params = f4(s.direction);
            } else {
                // Makes a new surface alternative fail to compile here until it gets a branch of
                // its own.
                static_assert(std::is_same_v<S, Surface::Sum>);
                h.kind = PackedSurfaceKind::Sum;
                h.base_point = f4(s.offset - o);
            }
        },
        surface.kind);
    return h;
}

std::pair<std::vector<CurveSample>, std::vector<CurveSample>> pack_curve_samples(
    const GpuSurfacePatch& patch, const GpuPackSettings& settings) {
    using namespace gpu_pack_detail;
    const double tol = patch.tolerance;
    // Revolution and extrusion fill the first list, a sum fills both, and the other kinds leave
    // both empty.
    std::pair<std::vector<CurveSample>, std::vector<CurveSample>> out;
    if (const auto* r = std::get_if<Surface::Revolution>(&patch.surface.kind)) {
        // With swapped set to 1 the profile runs along u, otherwise along v.
        const double a = r->swapped == 1 ? patch.u_min : patch.v_min;
        const double b = r->swapped == 1 ? patch.u_max : patch.v_max;
        const auto [p0, p1] = r->profile_params;
        const auto [t0, t1] = curve_domain(r->profile);
        // The surface's profile parameter mapped linearly onto the curve's domain (the
        // bindings are captured by copy: clang 14, which builds the fuzz targets, cannot
        // capture structured bindings).
        const auto at = [&, p0 = p0, p1 = p1, t0 = t0, t1 = t1](double s) {
            // For profile parameters 0 to 10 and a domain of 0 to 1, s = 2.5 gives t = 0.25. A
            // parameter range of no width would divide by zero, so it maps to the domain's start.
            const double t = p1 - p0 == 0.0 ? t0 : t0 + ((s - p0) / (p1 - p0)) * (t1 - t0);
            return curve_point(r->profile, t);
        };
        // Cut against profile_params and not the curve's domain, because s is the surface's
        // parameter; that is also the value stored with each sample.
        const auto [lo, hi] = sampled_range(a, b, p0, p1);
        out.first = sample_adaptive(at, lo, hi, tol, settings.origin);
    } else if (const auto* e = std::get_if<Surface::Extrusion>(&patch.surface.kind)) {
        out.first = sample_curve_over(e->curve, patch.u_min, patch.u_max, tol, settings.origin);
    } else if (const auto* s = std::get_if<Surface::Sum>(&patch.surface.kind)) {
        // Sum curves stay as evaluated: the origin comes off the offset alone.
        out.first = sample_curve_adaptive(s->u_curve, patch.u_min, patch.u_max, tol);
        out.second = sample_curve_adaptive(s->v_curve, patch.v_min, patch.v_max, tol);
    }
    return out;
}

std::vector<float> pack_nurbs_data(const NurbsSurface& surface, const GpuPackSettings& settings) {
    std::vector<float> out;
    // Taking the shorter of the two lists keeps both lookups below in range.
    const std::size_t poles = std::min(surface.poles.size(), surface.weights.size());
    // The exact length: four leading numbers, both knot lists, then four floats per pole. With 8
    // knots each way and 16 poles that is 4 + 16 + 64 = 84.
    out.reserve(4 + surface.knots_u.size() + surface.knots_v.size() + 4 * poles);
    out.push_back(static_cast<float>(surface.degree_u));
    out.push_back(static_cast<float>(surface.degree_v));
    out.push_back(static_cast<float>(surface.count_u));
    out.push_back(static_cast<float>(surface.count_v));
    for (double k : surface.knots_u) out.push_back(static_cast<float>(k));
    for (double k : surface.knots_v) out.push_back(static_cast<float>(k));
    const Vec3& o = settings.origin;
    for (std::size_t i = 0; i < poles; ++i) {
        const double w = surface.weights[i];
        const Vec3& p = surface.poles[i];
        // The shift comes before the weight, so dividing by w gives the shifted pole: p.x = 12,
        // o.x = 10 and w = 0.5 store 1, and 1 / 0.5 is 2. Weighting first would make the shift
        // depend on w.
        out.push_back(static_cast<float>((p.x - o.x) * w));
        out.push_back(static_cast<float>((p.y - o.y) * w));
        out.push_back(static_cast<float>((p.z - o.z) * w));
        out.push_back(static_cast<float>(w));
    }
    return out;
}

GpuPack gpu_pack(const std::vector<GpuSurfacePatch>& patches, const GpuPackSettings& settings) {
    using gpu_pack_detail::count32;
    GpuPack pack;
    pack.patches.reserve(patches.size());

    // How many patches refer to each edge key; a patch counts once however often it does.
    std::unordered_map<std::uint64_t, std::uint32_t> users;
    // This pass has to be finished before any bit is set, since a later patch may be the second
    // user of an earlier patch's edge.
    for (const GpuSurfacePatch& patch : patches) {
        std::unordered_set<std::uint64_t> keys;
        for (const PatchEdgeSpan& span : patch.edge_spans) {
            if (span.edge_key) keys.insert(*span.edge_key);
        }
        for (std::uint64_t k : keys) ++users[k];
    }

    // Links a loop's number in the patch to its place in loop_points; the two drift apart when a
    // loop is left out.
    struct PackedLoop {
        std::uint64_t number;
        std::uint64_t first;
        std::uint64_t count;
    };
    for (const GpuSurfacePatch& patch : patches) {
        PackedPatch rec;
        rec.first_loop = count32(pack.loops.size());
        std::vector<PackedLoop> packed;
        const auto add_loop = [&](std::uint64_t number, const std::vector<Point2>& loop) {
            // Fewer than three points enclose no area. Numbers still count the dropped loop: with
            // an outer loop of 4 points and holes of 2 and 5, loops 0 and 2 are packed and
            // loop_count is 2.
            if (loop.size() < 3) return;
            const std::size_t first = pack.loop_points.size();
            pack.loops.push_back({count32(first), count32(loop.size())});
            for (const Point2& p : loop) {
                pack.loop_points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
            }
            packed.push_back({number, first, loop.size()});
        };
        add_loop(0, patch.outer);
        for (std::size_t i = 0; i < patch.holes.size(); ++i) add_loop(i + 1, patch.holes[i]);
        rec.loop_count = count32(packed.size());

        for (const PatchEdgeSpan& span : patch.edge_spans) {
            // The key is tested before it is dereferenced. An edge needs two different patches to
            // be shared, and a span needs two points to have a segment.
            if (!span.edge_key || users[*span.edge_key] < 2 || span.count < 2) continue;
            const auto loop = std::find_if(packed.begin(), packed.end(), [&](const PackedLoop& l) {
                return l.number == span.loop_index;
            });
            // The span's loop was left out. Loops that are found have at least three points, so
            // the modulo below never divides by zero.
            if (loop == packed.end()) continue;
            for (std::uint64_t i = 0; i + 1 < span.count; ++i) {
                // A segment is marked at the index of its first point, and spans may wrap around
                // the loop's end. For first = 40, loop count 10, start 8 and span count 4, the
                // bits are 48, 49 and 40: bits 16, 17 and 8 of word 1.
                const std::uint64_t bit = loop->first + (span.start + i) % loop->count;
                const std::size_t word = static_cast<std::size_t>(bit / 32);
                // The array grows only to the highest bit set, so it can be shorter than
                // loop_points calls for; words past its end mean not shared.
                if (pack.shared_edge_bits.size() <= word) pack.shared_edge_bits.resize(word + 1, 0);
                pack.shared_edge_bits[word] |= 1u << (bit % 32);
            }
        }

        const PackedSurfaceHeader h = pack_surface_header(patch.surface, settings);
        rec.kind = static_cast<std::uint32_t>(h.kind);
        rec.swapped = h.swapped;
        rec.base_point = h.base_point;
        rec.axis_x = h.axis_x;
        rec.axis_y = h.axis_y;
        rec.axis_z = h.axis_z;
        rec.params = h.params;

        auto [a, b] = pack_curve_samples(patch, settings);
        // Each first index is read before its samples are appended. An empty list still gets an
        // index, with a count of 0.
        rec.first_sample_a = count32(pack.curve_samples.size());
        rec.sample_count_a = count32(a.size());
        pack.curve_samples.insert(pack.curve_samples.end(), a.begin(), a.end());
        rec.first_sample_b = count32(pack.curve_samples.size());
        rec.sample_count_b = count32(b.size());
        pack.curve_samples.insert(pack.curve_samples.end(), b.begin(), b.end());

        rec.nurbs_first = count32(pack.nurbs_data.size());
        if (const auto* n = std::get_if<Surface::Nurbs>(&patch.surface.kind)) {
            const std::vector<float> words = pack_nurbs_data(n->surface, settings);
            rec.nurbs_count = count32(words.size());
            pack.nurbs_data.insert(pack.nurbs_data.end(), words.begin(), words.end());
        }

        rec.reversed = patch.reversed;
        rec.uv_rect = gpu_pack_detail::f4(patch.u_min, patch.v_min, patch.u_max, patch.v_max);
        // Each input patch yields one record, even without loops, so record i belongs to
        // patches[i].
        pack.patches.push_back(rec);
    }
    return pack;
}

GpuPack gpu_pack_default(const std::vector<GpuSurfacePatch>& patches) {
    return gpu_pack(patches, GpuPackSettings{});
}

}  // namespace quillmont
