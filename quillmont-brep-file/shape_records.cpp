// The TShapes of one written body: vertices, edges, wires, faces, shells grouped through shared
// edges, and solids holding the closed shells directly inside them as voids.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-brep-file/body_writer.hpp"

namespace quillmont::brep_file {

namespace {

struct ShapeGroupBox {
    double lo[3];
    double hi[3];
};

bool box_encloses(const ShapeGroupBox& outer, const ShapeGroupBox& inner) {
    for (int a = 0; a < 3; ++a) {
        if (!(outer.lo[a] <= inner.lo[a]) || !(outer.hi[a] >= inner.hi[a])) return false;
    }
    return true;
}

bool box_equal(const ShapeGroupBox& a, const ShapeGroupBox& b) {
    for (int i = 0; i < 3; ++i) {
        if (!(a.lo[i] == b.lo[i]) || !(a.hi[i] == b.hi[i])) return false;
    }
    return true;
}

std::uint64_t face_root(std::vector<std::uint64_t>& parent, std::uint64_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

WriteResult<std::vector<std::uint64_t>> write_body_tshapes(BodyWriter w) {
    std::vector<TShapeRecord>& out = w.tables->tshapes;
    const std::size_t pool_size = w.pool.points.size();
    std::vector<std::uint64_t> root(pool_size);
    for (std::size_t i = 0; i < pool_size; ++i) root[i] = vertex_root(w, i);
    std::vector<bool> used(pool_size, false);
    for (const EdgeRecord& e : w.edges) {
        used[root[e.start]] = true;
        used[root[e.end]] = true;
    }
    std::vector<std::uint64_t> vertex_shape(pool_size, 0);
    const std::size_t nv = std::min(pool_size, w.vertex_tolerances.size());
    for (std::size_t i = 0; i < nv; ++i) {
        if (root[i] != i || !used[i]) continue;
        auto tol = format_real(w.vertex_tolerances[i], "a tolerance");
        if (!tol) return tl::unexpected(tol.error());
        auto point = join_reals(w.pool.points[i], "a vertex");
        if (!point) return tl::unexpected(point.error());
        out.push_back(TShapeRecord{*tol + "\n" + *point + "\n0 0\n", {}, "Ve", "0101101"});
        vertex_shape[i] = out.size() - 1;
    }
    std::vector<std::uint64_t> edge_shape(w.edges.size(), 0);
    for (std::size_t k = 0; k < w.edges.size(); ++k) {
        const EdgeRecord& e = w.edges[k];
        auto tol = format_real(e.tolerance, "a tolerance");
        if (!tol) return tl::unexpected(tol.error());
        auto a = format_real(e.t0, "a range");
        if (!a) return tl::unexpected(a.error());
        auto b = format_real(e.t1, "a range");
        if (!b) return tl::unexpected(b.error());
        const std::string range = *a + " " + *b;
        std::string g = fmt::format(" {} 1 1 {}\n", *tol, e.curve_record ? 0 : 1);
        if (e.curve_record) g += fmt::format("1  {} 0 {}\n", *e.curve_record, range);
        for (const PcurveRef& p : e.pcurves) {
            if (p.seam == 0) {
                g += fmt::format("2  {} {} 0 {}\n", p.pcurve, p.surface, range);
            } else {
                g += fmt::format("3  {} {}CN {} 0 {}\n", p.pcurve, p.pcurve2, p.surface, range);
            }
        }
        g += "0\n";
        const bool closed = root[e.start] == root[e.end];
        out.push_back(TShapeRecord{std::move(g),
                                   {ShapeUse{vertex_shape[root[e.start]], 0, 1},
                                    ShapeUse{vertex_shape[root[e.end]], 0, 0}},
                                   "Ed",
                                   closed ? "0101100" : "0101000"});
        edge_shape[k] = out.size() - 1;
    }

    const std::size_t nf = w.faces.size();
    std::vector<ShapeUse> shell_ref(nf);
    for (std::size_t f = 0; f < nf; ++f) {
        const FaceEntry& face = w.faces[f];
        std::vector<ShapeUse> wires;
        for (const auto& wire : face.wires) {
            TShapeRecord rec{"", {}, "Wi", "0101100"};
            for (const WireItem& item : wire) {
                rec.children.push_back(ShapeUse{edge_shape[item.edge], 0, item.forward});
            }
            out.push_back(std::move(rec));
            wires.push_back(ShapeUse{out.size() - 1, 0, 1});
        }
        out.push_back(TShapeRecord{fmt::format("0  1e-7 {} 0\n", face.surface), std::move(wires),
                                   "Fa", "0101000"});
        shell_ref[f] = ShapeUse{out.size() - 1, 0, static_cast<std::uint8_t>(face.reversed == 0 ? 1 : 0)};
    }

    std::vector<std::uint64_t> parent(nf);
    for (std::size_t f = 0; f < nf; ++f) parent[f] = f;
    constexpr std::uint64_t kNoOwner = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> owner(w.edges.size(), kNoOwner);
    for (std::size_t f = 0; f < nf; ++f) {
        for (const auto& wire : w.faces[f].wires) {
            for (const WireItem& item : wire) {
                if (owner[item.edge] == kNoOwner) {
                    owner[item.edge] = f;
                } else {
                    const std::uint64_t ra = face_root(parent, owner[item.edge]);
                    const std::uint64_t rb = face_root(parent, f);
                    parent[ra] = rb;
                }
            }
        }
    }
    std::vector<std::vector<std::uint64_t>> groups;
    std::unordered_map<std::uint64_t, std::size_t> group_of_root;
    for (std::size_t f = 0; f < nf; ++f) {
        const std::uint64_t r = face_root(parent, f);
        const auto [it, fresh] = group_of_root.emplace(r, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(f);
    }
    const std::size_t ng = groups.size();
    std::vector<ShapeGroupBox> boxes(ng);
    std::vector<bool> closed(ng, true);
    std::vector<std::uint32_t> count(w.edges.size(), 0);
    for (std::size_t g = 0; g < ng; ++g) {
        ShapeGroupBox& box = boxes[g];
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = std::numeric_limits<double>::max();
            box.hi[a] = -std::numeric_limits<double>::max();
        }
        std::vector<std::uint64_t> named;
        for (const std::uint64_t f : groups[g]) {
            for (const auto& wire : w.faces[f].wires) {
                for (const WireItem& item : wire) {
                    const EdgeRecord& e = w.edges[item.edge];
                    for (const std::uint64_t v : {e.start, e.end}) {
                        const Vec3& p = w.pool.points[v];
                        const double c[3] = {p.x, p.y, p.z};
                        for (int a = 0; a < 3; ++a) {
                            box.lo[a] = std::fmin(box.lo[a], c[a]);
                            box.hi[a] = std::fmax(box.hi[a], c[a]);
                        }
                    }
                    // An edge inside a face leaves the shell as closed as it was.
                    if (item.forward == 2) continue;
                    if (count[item.edge]++ == 0) named.push_back(item.edge);
                }
            }
        }
        for (const std::uint64_t e : named) {
            if (w.edges[e].curve_record && count[e] != 2) closed[g] = false;
            count[e] = 0;
        }
    }
    constexpr std::size_t kNoGroup = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> container(ng, kNoGroup);
    for (std::size_t i = 0; i < ng; ++i) {
        if (!closed[i]) continue;
        std::size_t c = kNoGroup;
        for (std::size_t j = 0; j < ng; ++j) {
            if (j == i || !closed[j]) continue;
            if (!box_encloses(boxes[j], boxes[i]) || box_equal(boxes[j], boxes[i])) continue;
            if (c == kNoGroup) {
                c = j;
            } else if (!box_encloses(boxes[j], boxes[c]) || box_equal(boxes[j], boxes[c])) {
                c = j;
            }
        }
        container[i] = c;
    }
    std::vector<std::uint64_t> shell_shape(ng);
    for (std::size_t g = 0; g < ng; ++g) {
        TShapeRecord rec{"", {}, "Sh", "0101100"};
        for (const std::uint64_t f : groups[g]) rec.children.push_back(shell_ref[f]);
        out.push_back(std::move(rec));
        shell_shape[g] = out.size() - 1;
    }
    std::vector<std::uint64_t> top;
    for (std::size_t g = 0; g < ng; ++g) {
        if (container[g] != kNoGroup) continue;
        if (!closed[g]) {
            top.push_back(shell_shape[g]);
            continue;
        }
        TShapeRecord rec{"", {ShapeUse{shell_shape[g], 0, 1}}, "So", "0100000"};
        for (std::size_t h = 0; h < ng; ++h) {
            if (container[h] == g) rec.children.push_back(ShapeUse{shell_shape[h], 0, 1});
        }
        out.push_back(std::move(rec));
        top.push_back(out.size() - 1);
    }
    return top;
}

}  // namespace quillmont::brep_file
