#include "quillmont-brep/faces/face_mesher_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-brep/faces/face_estimate.hpp"
#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/faces/side_split.hpp"
#include "quillmont-brep/faces/slits.hpp"
#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont-brep/fill/filler_texture.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/fill/normal_agreement.hpp"
#include "quillmont-brep/fill/pole_repair.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont-platform/memory.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

std::pair<double, double> piece_ratios(const FaceSurface& surface, std::span<const Point2> outer) {
    const SurfaceDomain dom = surface.domain();
    const double du = std::fabs(dom.u1 - dom.u0), dv = std::fabs(dom.v1 - dom.v0);
    double area_ratio = 0.0;
    if (du * dv > 0.0 && std::min(du, dv) >= 1e-6 * std::max({du, dv, 1e-300}))
        area_ratio = std::fabs(face_mesher_detail::ring_area(outer)) / (du * dv);
    double thick = 0.0;
    const std::size_t n = outer.size();
    if (n >= 2) {
        Point2 m{0, 0};
        for (const Point2& p : outer) m = m + p;
        m = m * (1.0 / static_cast<double>(n));
        double sxx = 0, sxy = 0, syy = 0;
        for (const Point2& p : outer) {
            const Point2 d = p - m;
            sxx += d.x * d.x;
            sxy += d.x * d.y;
            syy += d.y * d.y;
        }
        Point2 e;
        if (sxy != 0.0) {
            const double h = (sxx - syy) / 2;
            e = {std::sqrt(h * h + sxy * sxy) + (sxx + syy) / 2 - syy, sxy};
        } else {
            e = syy <= sxx ? Point2{1, 0} : Point2{0, 1};
        }
        const double le = std::hypot(e.x, e.y);
        if (std::isfinite(le) && le > 0.0) {
            e = e * (1.0 / le);
            double amin = std::numeric_limits<double>::infinity(), amax = -amin;
            double bmin = amin, bmax = -amin;
            for (const Point2& p : outer) {
                const Point2 d = p - m;
                const double a = e.x * d.x + e.y * d.y;
                const double b = d.y * e.x - d.x * e.y;
                amin = std::min(amin, a);
                amax = std::max(amax, a);
                bmin = std::min(bmin, b);
                bmax = std::max(bmax, b);
            }
            const double a = amax - amin, b = bmax - bmin;
            thick = std::min(a, b) / std::max({a, b, 1e-300});
        }
    }
    return {area_ratio, thick};
}

namespace face_mesher_detail {

// The piece weld with the ring points held apart: a ring point only joins a survivor at its
// own bits, every other vertex the nearest survivor within the tolerance (its own cell first),
// and a triangle drops when two corners join one survivor.
void weld_keeping_ring_points(Mesh& piece, double tolerance, const WeldedPoints& ring) {
    const std::size_t k = piece.positions.size();
    const double t = tolerance > 1e-12 ? tolerance : 1e-12;
    Vec3 o{};
    for (const Vec3& q : piece.positions) {
        if (is_finite(q)) {
            o = q;
            break;
        }
    }
    const auto cell_at = [&](const Vec3& p) {
        return CellKey{saturate_cast<std::int64_t>(std::round((p.x - o.x) / t)),
                       saturate_cast<std::int64_t>(std::round((p.y - o.y) / t)),
                       saturate_cast<std::int64_t>(std::round((p.z - o.z) / t))};
    };
    const bool normals_ok = piece.normals.size() == k;
    const bool uvs_ok = piece.uvs.size() == k;
    const bool colors_ok = piece.colors.size() == k;
    Mesh out;
    out.uv_tag = piece.uv_tag;
    PointCells cells;  // survivors' positions per cell
    std::unordered_map<PointBits, std::uint32_t, FaceKeyHash> survivor_at;
    std::vector<std::uint32_t> survivor_of(k);
    for (std::size_t v = 0; v < k; ++v) {
        const Vec3& p = piece.positions[v];
        std::optional<std::uint32_t> s;
        if (const auto it = survivor_at.find(point_bits(p)); it != survivor_at.end()) {
            s = it->second;
        } else if (is_finite(p) && !ring.contains(point_bits(p))) {
            const CellKey c = cell_at(p);
            double best = INFINITY;
            for (int pass = 0; pass < 2 && !s; ++pass) {
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    for (std::int64_t dy = -1; dy <= 1; ++dy) {
                        for (std::int64_t dz = -1; dz <= 1; ++dz) {
                            const bool home = dx == 0 && dy == 0 && dz == 0;
                            if (pass == 0 && !home) continue;
                            const auto it = cells.find(
                                {cell_step(c.x, dx), cell_step(c.y, dy), cell_step(c.z, dz)});
                            if (it == cells.end()) continue;
                            for (const Vec3& q : it->second) {
                                const double d = distance(p, q);
                                if (!(pass == 0 || d <= t) || !(d < best)) continue;
                                best = d;
                                s = survivor_at.at(point_bits(q));
                            }
                        }
                    }
                }
            }
        }
        if (!s) {
            s = static_cast<std::uint32_t>(out.positions.size());
            out.positions.push_back(p);
            if (normals_ok) out.normals.push_back(piece.normals[v]);
            if (uvs_ok) out.uvs.push_back(piece.uvs[v]);
            if (colors_ok) out.colors.push_back(piece.colors[v]);
            survivor_at.emplace(point_bits(p), *s);
            if (is_finite(p)) cells[cell_at(p)].push_back(p);
        }
        survivor_of[v] = *s;
    }
    for (std::size_t tri = 0; tri < piece.indices.size() / 3; ++tri) {
        std::uint32_t sv[3];
        for (int q = 0; q < 3; ++q) {
            const std::uint32_t i = piece.indices[3 * tri + q];
            if (i >= k)
                throw InternalFault("piece weld: a triangle index lies beyond the positions");
            sv[q] = survivor_of[i];
        }
        if (sv[0] != sv[1] && sv[1] != sv[2] && sv[0] != sv[2])
            out.indices.insert(out.indices.end(), {sv[0], sv[1], sv[2]});
    }
    piece = std::move(out);
}

}  // namespace face_mesher_detail

void finish_piece(Mesh& piece, bool reversed, const WeldedPoints* ring_points) {
    if (reversed) mesh_flip(piece);
    double side = 0.0;
    if (!piece.positions.empty()) {
        Vec3 lo = piece.positions[0], hi = lo;
        for (const Vec3& p : piece.positions) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        side = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    }
    // The weld writes a new piece beside the one it reads, which is kept as it was for the
    // checks below: a copy taken first would make three at once.
    Mesh before = std::move(piece);
    piece = mesh_welded(before, 1e-6 * side);
    // A ring point that a neighbour face holds too stays in that face's mesh as it is, also
    // where two of them lie closer than this weld distance (a wedge thinner than it): merged
    // away here it would open a crack.
    if (ring_points && !ring_points->empty()) {
        // Survivors keep their bits, so a held point was lost when one that the piece had
        // before the weld is no survivor's.
        PointBitsIndex held;
        for (const Vec3& p : before.positions) {
            const PointBits b = point_bits(p);
            bool fresh = false;
            if (ring_points->contains(b)) held.insert(b, fresh);
        }
        std::vector<std::uint8_t> survives(held.size(), 0);
        std::size_t surviving = 0;
        for (std::size_t v = 0; v < piece.positions.size() && surviving < held.size(); ++v) {
            const std::uint32_t id = held.find(point_bits(piece.positions[v]));
            if (id != PointBitsIndex::kNone && !survives[id]) {
                survives[id] = 1;
                ++surviving;
            }
        }
        if (surviving != held.size()) {
            piece = before;
            face_mesher_detail::weld_keeping_ring_points(piece, 1e-6 * side, *ring_points);
        }
    }
    const std::size_t welded_count = piece.positions.size();
    split_pole_normals(piece, before);
    // The passes below work on the welded piece alone.
    before = Mesh{};
    drop_degenerate_pole_triangles(piece, welded_count);
    orient_piece_sheets(piece);
    pole_vertex_adjacency_pass(piece);
}

namespace {

constexpr std::uint32_t kNoSheetTriangle = std::numeric_limits<std::uint32_t>::max();

// Each triangle side learns the one other triangle across it, or none (kNoSheetTriangle): the
// sides are bucketed by their lower vertex (a counting sort), and each bucket's few sides
// grouped by their upper vertex. Only a side that exactly two triangles use joins them.
std::vector<std::uint32_t> triangles_across(const Mesh& piece, std::size_t nt) {
    struct Use {
        std::uint32_t upper;
        std::uint32_t triangle;
        std::uint32_t side;  // 3 × triangle + the side's first corner
    };
    const auto& ix = piece.indices;
    const std::size_t nv = piece.positions.size();
    std::vector<std::uint32_t> across(3 * nt, kNoSheetTriangle);
    std::vector<std::size_t> first(nv + 1, 0);
    for (std::size_t t = 0; t < nt; ++t) {
        for (std::uint32_t e = 0; e < 3; ++e) {
            const std::uint32_t a = ix[3 * t + e], b = ix[3 * t + (e + 1) % 3];
            if (a != b) ++first[std::min(a, b) + 1];
        }
    }
    for (std::size_t v = 0; v < nv; ++v) first[v + 1] += first[v];
    std::vector<Use> uses(first[nv]);
    {
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        for (std::uint32_t t = 0; t < nt; ++t) {
            for (std::uint32_t e = 0; e < 3; ++e) {
                const std::uint32_t a = ix[3 * t + e], b = ix[3 * t + (e + 1) % 3];
                if (a != b) uses[fill[std::min(a, b)]++] = {std::max(a, b), t, 3 * t + e};
            }
        }
    }
    for (std::size_t v = 0; v < nv; ++v) {
        // Grouped by upper vertex. Only pairs are read, and a pair sets its two sides alike in
        // either order, so no order within a group counts. Most buckets hold a handful.
        if (first[v + 1] - first[v] > 16) {
            std::sort(uses.begin() + static_cast<std::ptrdiff_t>(first[v]),
                      uses.begin() + static_cast<std::ptrdiff_t>(first[v + 1]),
                      [](const Use& x, const Use& y) { return x.upper < y.upper; });
        } else {
            for (std::size_t i = first[v] + 1; i < first[v + 1]; ++i) {
                const Use u = uses[i];
                std::size_t j = i;
                for (; j > first[v] && uses[j - 1].upper > u.upper; --j) uses[j] = uses[j - 1];
                uses[j] = u;
            }
        }
        for (std::size_t lo = first[v]; lo < first[v + 1];) {
            std::size_t hi = lo + 1;
            while (hi < first[v + 1] && uses[hi].upper == uses[lo].upper) ++hi;
            if (hi - lo == 2) {
                across[uses[lo].side] = uses[lo + 1].triangle;
                across[uses[lo + 1].side] = uses[lo].triangle;
            }
            lo = hi;
        }
    }
    return across;
}

// Each triangle's sheet, numbered in the order of their first triangles.
std::vector<std::uint32_t> number_sheets(const std::vector<std::uint32_t>& across, std::size_t nt,
                                         std::size_t& sheets) {
    std::vector<std::uint32_t> sheet(nt, kNoSheetTriangle);
    std::vector<std::uint32_t> stack;
    std::uint32_t next = 0;
    for (std::uint32_t s = 0; s < nt; ++s) {
        if (sheet[s] != kNoSheetTriangle) continue;
        const std::uint32_t id = next++;
        sheet[s] = id;
        stack.assign(1, s);
        while (!stack.empty()) {
            const std::uint32_t t = stack.back();
            stack.pop_back();
            for (std::uint32_t e = 0; e < 3; ++e) {
                const std::uint32_t o = across[3 * t + e];
                if (o == kNoSheetTriangle) continue;
                if (sheet[o] == kNoSheetTriangle) {
                    sheet[o] = id;
                    stack.push_back(o);
                }
            }
        }
    }
    sheets = next;
    return sheet;
}

// How each sheet's triangles face against their vertex normals: the sum of the cosines and of
// the dot products, over the triangles not too small to tell.
struct SheetAgreement {
    std::vector<double> cos_sum, dot_sum;
    std::vector<std::uint64_t> cos_count;
};

SheetAgreement sheet_agreement(const Mesh& piece, const std::vector<std::uint32_t>& sheet,
                               std::size_t ns) {
    const std::size_t nt = sheet.size();
    SheetAgreement a{std::vector<double>(ns, 0.0), std::vector<double>(ns, 0.0),
                     std::vector<std::uint64_t>(ns, 0)};
    if (piece.normals.size() != piece.positions.size()) return a;
    std::vector<std::pair<Vec3, Vec3>> tn(nt);
    double mx = 0.0;
    for (std::uint32_t t = 0; t < nt; ++t) {
        tn[t] = triangle_normals(piece, t);
        mx = std::max(mx, length(tn[t].first));
    }
    for (std::uint32_t t = 0; t < nt; ++t) {
        const auto& [n, N] = tn[t];
        const double ln = length(n), lN2 = dot(N, N);
        if ((ln > 1e-9 * mx || ln != ln) && lN2 != 0.0) {
            a.cos_sum[sheet[t]] += dot(n, N) / (ln * std::sqrt(lN2));
            a.dot_sum[sheet[t]] += dot(n, N);
            ++a.cos_count[sheet[t]];
        }
    }
    return a;
}

// A sheet turns when its mean cosine is clearly against, or, with no clear mean, its dot
// products sum against.
std::vector<std::uint8_t> turned_sheets(const SheetAgreement& a, std::size_t ns) {
    std::vector<std::uint8_t> turned(ns, 0);
    for (std::size_t s = 0; s < ns; ++s) {
        const double mean =
            a.cos_count[s] ? a.cos_sum[s] / static_cast<double>(a.cos_count[s]) : 0.0;
        if (a.cos_count[s] > 0 && mean <= -0.1) {
            turned[s] = 1;
        } else if (a.cos_count[s] > 0 && mean >= 0.1) {
            turned[s] = 0;
        } else {
            turned[s] = a.dot_sum[s] < 0.0 ? 1 : 0;
        }
    }
    return turned;
}

void trace_sheets(const SheetAgreement& a, const std::vector<std::uint64_t>& counts,
                  const std::vector<std::uint8_t>& turned, std::size_t nt) {
    const std::size_t ns = counts.size();
    std::uint64_t turned_tris = 0;
    for (std::size_t s = 0; s < ns; ++s) {
        if (turned[s]) turned_tris += counts[s];
    }
    std::vector<std::string> means;
    for (std::size_t s = 0; s < ns; ++s) {
        means.push_back(fmt::format(
            "{:+.2f}",
            a.cos_sum[s] / static_cast<double>(std::max<std::uint64_t>(a.cos_count[s], 1))));
    }
    meshdbg_write(fmt::format(
        "[meshdbg face {}] winding: {} sheet(s) over {} triangles, counts {}, mean cosines {} "
        "(turned under -{}); {} triangles turned",
        *meshing_face(), ns, nt, fmt_debug_list(counts), fmt_debug_list(means), "0.1",
        turned_tris));
}

}  // namespace

void orient_piece_sheets(Mesh& piece) {
    const std::size_t nt = piece.indices.size() / 3;
    if (nt == 0) return;
    const std::size_t nv = piece.positions.size();
    for (const std::uint32_t i : piece.indices) {
        if (i >= nv)
            throw InternalFault("orient_piece_sheets: a triangle index lies beyond the positions");
    }
    // Sheets: triangles joined through edges that exactly two triangles use. The side buckets go
    // before the sheets are walked, and the links across sides once the sheets are numbered.
    std::size_t ns = 0;
    const std::vector<std::uint32_t> sheet = number_sheets(triangles_across(piece, nt), nt, ns);
    std::vector<std::uint64_t> counts(ns, 0);
    for (std::uint32_t t = 0; t < nt; ++t) ++counts[sheet[t]];
    const SheetAgreement agreement = sheet_agreement(piece, sheet, ns);
    const std::vector<std::uint8_t> turned = turned_sheets(agreement, ns);
    if (meshdbg_face_selected()) trace_sheets(agreement, counts, turned, nt);
    for (std::uint32_t t = 0; t < nt; ++t) {
        if (turned[sheet[t]]) std::swap(piece.indices[3 * t + 1], piece.indices[3 * t + 2]);
    }
}

}  // namespace quillmont
