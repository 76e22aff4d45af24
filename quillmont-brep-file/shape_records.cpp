// The TShapes of one written body: vertices, edges, wires, faces, shells grouped through shared
// edges, and solids holding the closed shells directly inside them as voids.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep/shell_nesting.hpp"

namespace quillmont::brep_file {

namespace {

struct ShapeGroupBox {
    double lo[3];
    double hi[3];
};

// Room for rounding in the boxes: a sphere's seam lies in a plane, so its box is flat there, and
// the flat sides of two spheres' boxes lie the rounding of cos(pi/2) apart either way.
double box_slack(const ShapeGroupBox& a, const ShapeGroupBox& b) {
    double size = 0.0;
    for (int i = 0; i < 3; ++i) {
        size = std::fmax(size, std::fmax(a.hi[i] - a.lo[i], b.hi[i] - b.lo[i]));
        size = std::fmax(size, std::fmax(std::fmax(std::abs(a.lo[i]), std::abs(a.hi[i])),
                                         std::fmax(std::abs(b.lo[i]), std::abs(b.hi[i]))));
    }
    return size * 1e-12;
}

bool box_encloses(const ShapeGroupBox& outer, const ShapeGroupBox& inner) {
    const double e = box_slack(outer, inner);
    for (int a = 0; a < 3; ++a) {
        if (!(outer.lo[a] <= inner.lo[a] + e) || !(outer.hi[a] >= inner.hi[a] - e)) return false;
    }
    return true;
}

bool box_equal(const ShapeGroupBox& a, const ShapeGroupBox& b) {
    const double e = box_slack(a, b);
    for (int i = 0; i < 3; ++i) {
        if (!(std::abs(a.lo[i] - b.lo[i]) <= e) || !(std::abs(a.hi[i] - b.hi[i]) <= e)) return false;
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

// The way a face of a shell runs along one of its edges: the wire's use of the edge, turned
// where the shell takes the face reversed.
std::uint8_t use_direction(const WireItem& item, const ShapeUse& face) {
    return static_cast<std::uint8_t>((item.forward == 1) == (face.forward == 1) ? 1 : 0);
}

// A group of faces that some edges bound three times: solids sharing a wall, which the body
// holds once (the solids of a compsolid). The faces linked through edges of two uses make
// pieces; of three pieces bounded by the same edges, the one of fewest faces is the wall, and
// each of the other two closes into a shell of its own with the wall turned as it needs. Empty
// when the group does not split that way, so that it stays one open shell.
using ShellFaces = std::vector<std::pair<std::uint64_t, bool>>;  // (face, turned)

ShellFaces plain_shell(const std::vector<std::uint64_t>& faces) {
    ShellFaces out;
    for (const std::uint64_t f : faces) out.emplace_back(f, false);
    return out;
}

std::vector<ShellFaces> split_shared_walls(const BodyWriter& w,
                                           const std::vector<std::uint64_t>& faces,
                                           const std::vector<ShapeUse>& shell_ref) {
    std::unordered_map<std::uint64_t, std::uint32_t> uses;
    for (const std::uint64_t f : faces) {
        for (const auto& wire : w.faces[f].wires) {
            for (const WireItem& item : wire) {
                if (w.edges[item.edge].curve_record) ++uses[item.edge];
            }
        }
    }
    if (std::none_of(uses.begin(), uses.end(), [](const auto& u) { return u.second > 2; }))
        return {};
    const std::size_t n = faces.size();
    std::vector<std::uint64_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    std::unordered_map<std::uint64_t, std::size_t> first_user;
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& wire : w.faces[faces[i]].wires) {
            for (const WireItem& item : wire) {
                const auto u = uses.find(item.edge);
                if (u == uses.end() || u->second != 2) continue;
                const auto [it, fresh] = first_user.emplace(item.edge, i);
                if (!fresh) parent[face_root(parent, it->second)] = face_root(parent, i);
            }
        }
    }
    struct Piece {
        std::vector<std::size_t> members;
        std::vector<std::pair<std::uint64_t, std::uint8_t>> rim;  // (edge, direction), by edge
    };
    std::vector<Piece> pieces;
    std::unordered_map<std::uint64_t, std::size_t> piece_of_root;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [it, fresh] = piece_of_root.emplace(face_root(parent, i), pieces.size());
        if (fresh) pieces.emplace_back();
        Piece& piece = pieces[it->second];
        piece.members.push_back(i);
        for (const auto& wire : w.faces[faces[i]].wires) {
            for (const WireItem& item : wire) {
                const auto u = uses.find(item.edge);
                if (u == uses.end() || u->second == 2) continue;
                if (u->second < 2) return {};  // open for another reason
                piece.rim.emplace_back(item.edge, use_direction(item, shell_ref[faces[i]]));
            }
        }
    }
    std::vector<ShellFaces> shells;
    const auto shell_of = [&](const Piece& piece, bool turned, ShellFaces& out) {
        for (const std::size_t i : piece.members) out.emplace_back(faces[i], turned);
    };
    std::map<std::vector<std::uint64_t>, std::vector<std::size_t>> by_rim;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece& piece = pieces[k];
        std::sort(piece.rim.begin(), piece.rim.end());
        std::vector<std::uint64_t> edges;
        for (std::size_t r = 0; r < piece.rim.size(); ++r) {
            // A piece that uses a rim edge twice folds onto itself.
            if (r > 0 && piece.rim[r].first == piece.rim[r - 1].first) return {};
            edges.push_back(piece.rim[r].first);
        }
        if (edges.empty()) {
            shell_of(piece, false, shells.emplace_back());
        } else {
            by_rim[edges].push_back(k);
        }
    }
    for (const auto& [edges, members] : by_rim) {
        if (members.size() != 3) return {};
        std::size_t wall = members[0];
        for (const std::size_t k : members) {
            if (pieces[k].members.size() < pieces[wall].members.size()) wall = k;
        }
        std::size_t ties = 0;
        for (const std::size_t k : members) {
            if (pieces[k].members.size() == pieces[wall].members.size()) ++ties;
        }
        if (ties != 1) return {};
        for (const std::size_t k : members) {
            if (k == wall) continue;
            // In a closed shell the two uses of an edge run opposite ways.
            const auto& a = pieces[k].rim;
            const auto& b = pieces[wall].rim;
            const bool turned = a[0].second == b[0].second;
            for (std::size_t r = 0; r < a.size(); ++r) {
                if ((a[r].second == b[r].second) != turned) return {};
            }
            ShellFaces& out = shells.emplace_back();
            shell_of(pieces[k], false, out);
            shell_of(pieces[wall], turned, out);
        }
    }
    return shells;
}

constexpr std::uint64_t kNoEdgeOwner = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kNoShellGroup = std::numeric_limits<std::size_t>::max();

// What the stages of a body's TShapes share: the records written so far, the vertex roots, the
// record of each vertex, edge and face, and the shells with their boxes, closure and container.
struct TShapeStages {
    BodyWriter& w;
    std::vector<TShapeRecord>& out;
    std::vector<std::uint64_t> root{};
    std::vector<std::uint64_t> vertex_shape{};
    std::vector<std::uint64_t> edge_shape{};
    std::vector<ShapeUse> shell_ref{};  // each face's use in its shell
    std::vector<ShellFaces> shells{};
    std::vector<std::size_t> split_from{};  // the group a shell was split from round a wall
    std::vector<ShapeGroupBox> boxes{};
    std::vector<bool> closed{};
    std::vector<std::size_t> container{};  // the shell a closed shell is a void of
    std::vector<std::uint64_t> shell_shape{};

    WriteResult<void> write_vertices();
    std::vector<double> kept_tolerances() const;
    WriteResult<void> write_edges();
    void write_faces();
    std::vector<std::vector<std::uint64_t>> face_groups() const;
    void split_groups(const std::vector<std::vector<std::uint64_t>>& groups);
    void box_shells();
    void find_containers();
    void containers_by_boxes(const std::vector<std::size_t>& alone);
    void write_shells();
    std::vector<std::uint64_t> write_solids();
};

// The vertices that edges use, one record each per root.
WriteResult<void> TShapeStages::write_vertices() {
    const std::size_t pool_size = w.pool.points.size();
    root.resize(pool_size);
    for (std::size_t i = 0; i < pool_size; ++i) root[i] = vertex_root(w, i);
    std::vector<bool> used(pool_size, false);
    for (const EdgeRecord& e : w.edges) {
        used[root[e.start]] = true;
        used[root[e.end]] = true;
    }
    // A reader takes two edges of a wire that cross outside their vertex's tolerance for a wire
    // that crosses itself, and they cross where their curves meet, not at the vertex: an edge's
    // parameter curves stray from its curve by up to its own tolerance, and two edges that end
    // off the vertex by gaps g at an angle a between them cross up to g / sin a from it. So a
    // vertex covers twice the tolerance of every edge at it, and half again the crossing reach
    // of every pair of them.
    std::vector<double> reach(pool_size, 0.0);
    const std::vector<double> kept = kept_tolerances();
    struct EdgeEnd {
        Vec3 direction;
        double gap = 0.0;
    };
    std::vector<std::vector<EdgeEnd>> ends(pool_size);
    for (std::size_t k = 0; k < w.edges.size(); ++k) {
        const EdgeRecord& e = w.edges[k];
        const double edge_tol = 2.0 * std::fmax(e.tolerance, kept[k]);
        if (!std::isfinite(edge_tol)) continue;
        for (const std::uint64_t v : {e.start, e.end})
            reach[root[v]] = std::fmax(reach[root[v]], edge_tol);
        if (!e.curve || !(e.t1 != e.t0)) continue;
        for (const bool at_start : {true, false}) {
            const double t = at_start ? e.t0 : e.t1;
            const double inward = (e.t1 - e.t0) * (at_start ? 1e-3 : -1e-3);
            const Vec3 p = written_curve_point(*e.curve, t);
            const Vec3 d = written_curve_point(*e.curve, t + inward) - p;
            const std::uint64_t r = root[at_start ? e.start : e.end];
            const double gap = distance(p, w.pool.points[r]);
            const double l = length(d);
            if (std::isfinite(gap) && l > 0.0 && std::isfinite(l)) ends[r].push_back({d / l, gap});
        }
    }
    for (std::size_t v = 0; v < pool_size; ++v) {
        const std::vector<EdgeEnd>& at = ends[v];
        for (std::size_t i = 0; i < at.size(); ++i) {
            for (std::size_t j = i + 1; j < at.size(); ++j) {
                const double g = std::fmax(at[i].gap, at[j].gap);
                const double sine = length(cross(at[i].direction, at[j].direction));
                reach[v] = std::fmax(reach[v], 1.5 * g / std::fmax(sine, 0.01));
            }
        }
    }
    vertex_shape.assign(pool_size, 0);
    const std::size_t nv = std::min(pool_size, w.vertex_tolerances.size());
    for (std::size_t i = 0; i < nv; ++i) {
        if (root[i] != i || !used[i]) continue;
        auto tol = format_real(std::fmax(w.vertex_tolerances[i], reach[i]), "a tolerance");
        if (!tol) return tl::unexpected(tol.error());
        auto point = join_reals(w.pool.points[i], "a vertex");
        if (!point) return tl::unexpected(point.error());
        out.push_back(TShapeRecord{*tol + "\n" + *point + "\n0 0\n", {}, "Ve", "0101101"});
        vertex_shape[i] = out.size() - 1;
    }
    return {};
}

// An edge keeps at least the tolerance its body gives its key (a file's own): the file may lean
// on it where its curves part, and the wire of a face crosses itself within it.
std::vector<double> TShapeStages::kept_tolerances() const {
    std::vector<double> kept(w.edges.size(), 0.0);
    if (w.body != nullptr && !w.body->edge_tolerances.empty()) {
        for (const auto& [key, list] : w.edge_keys) {
            if (key.flag != 1) continue;
            const auto it = w.body->edge_tolerances.find(key.value);
            if (it == w.body->edge_tolerances.end() || !std::isfinite(it->second)) continue;
            for (const std::uint64_t k : list)
                if (k < kept.size()) kept[k] = std::fmax(kept[k], it->second);
        }
    }
    return kept;
}

// Each edge with its curve and parameter curves (a seam's two on one line) over its range.
WriteResult<void> TShapeStages::write_edges() {
    const std::vector<double> kept = kept_tolerances();
    edge_shape.assign(w.edges.size(), 0);
    for (std::size_t k = 0; k < w.edges.size(); ++k) {
        const EdgeRecord& e = w.edges[k];
        auto tol = format_real(std::fmax(e.tolerance, kept[k]), "a tolerance");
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
        const bool closed_edge = root[e.start] == root[e.end];
        out.push_back(TShapeRecord{std::move(g),
                                   {ShapeUse{vertex_shape[root[e.start]], 0, 1},
                                    ShapeUse{vertex_shape[root[e.end]], 0, 0}},
                                   "Ed",
                                   closed_edge ? "0101100" : "0101000"});
        edge_shape[k] = out.size() - 1;
    }
    return {};
}

// Each face's wires, then the face on its surface (and stored triangulation).
void TShapeStages::write_faces() {
    const std::size_t nf = w.faces.size();
    shell_ref.assign(nf, ShapeUse{});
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
        std::string geometry = fmt::format("0  1e-7 {} 0\n", face.surface);
        if (face.triangulation != 0) geometry += fmt::format("2  {}\n", face.triangulation);
        out.push_back(TShapeRecord{std::move(geometry), std::move(wires), "Fa", "0101000"});
        shell_ref[f] =
            ShapeUse{out.size() - 1, 0, static_cast<std::uint8_t>(face.reversed == 0 ? 1 : 0)};
    }
}

// The faces joined through shared edges, each group in order of its first face.
std::vector<std::vector<std::uint64_t>> TShapeStages::face_groups() const {
    const std::size_t nf = w.faces.size();
    std::vector<std::uint64_t> parent(nf);
    for (std::size_t f = 0; f < nf; ++f) parent[f] = f;
    std::vector<std::uint64_t> owner(w.edges.size(), kNoEdgeOwner);
    for (std::size_t f = 0; f < nf; ++f) {
        for (const auto& wire : w.faces[f].wires) {
            for (const WireItem& item : wire) {
                if (owner[item.edge] == kNoEdgeOwner) {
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
    return groups;
}

// A group that splits into closed shells round walls they share is written as those, their
// solids held by one compsolid as the wall is.
void TShapeStages::split_groups(const std::vector<std::vector<std::uint64_t>>& groups) {
    for (const auto& g : groups) shells.push_back(plain_shell(g));
    split_from.assign(shells.size(), kNoShellGroup);
    for (std::size_t g = 0, n = groups.size(); g < n; ++g) {
        std::vector<ShellFaces> parts = split_shared_walls(w, groups[g], shell_ref);
        if (parts.empty()) continue;
        shells[g] = std::move(parts[0]);
        split_from[g] = g;
        for (std::size_t k = 1; k < parts.size(); ++k) {
            shells.push_back(std::move(parts[k]));
            split_from.push_back(g);
        }
    }
}

// Each shell's box about its edges, and whether it is closed: every edge with a curve used twice.
void TShapeStages::box_shells() {
    const std::size_t ng = shells.size();
    boxes.assign(ng, ShapeGroupBox{});
    closed.assign(ng, true);
    std::vector<std::uint32_t> count(w.edges.size(), 0);
    for (std::size_t g = 0; g < ng; ++g) {
        ShapeGroupBox& box = boxes[g];
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = std::numeric_limits<double>::max();
            box.hi[a] = -std::numeric_limits<double>::max();
        }
        std::vector<std::uint64_t> named;
        for (const auto& [f, turned] : shells[g]) {
            for (const auto& wire : w.faces[f].wires) {
                for (const WireItem& item : wire) {
                    const EdgeRecord& e = w.edges[item.edge];
                    auto take = [&](const Vec3& p) {
                        const double c[3] = {p.x, p.y, p.z};
                        for (int a = 0; a < 3; ++a) {
                            box.lo[a] = std::fmin(box.lo[a], c[a]);
                            box.hi[a] = std::fmax(box.hi[a], c[a]);
                        }
                    };
                    for (const std::uint64_t v : {e.start, e.end}) take(w.pool.points[v]);
                    // The vertices alone of a closed face's seam (a sphere's two poles) leave
                    // its box a line: points along the curve widen it to the seam's reach.
                    if (e.curve) {
                        for (int k = 1; k < 8; ++k)
                            take(written_curve_point(*e.curve, e.t0 + (e.t1 - e.t0) * k / 8.0));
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
}

// The shell each closed shell is a void of. A shell is a void of another only when it lies
// inside it: a disc left in the hole of a ring lies in the ring's box but is a solid of its own,
// and the boxes of the edges alone fall short of what curved faces bulge past them. The body's
// mesh tells, where there is more than one such shell.
void TShapeStages::find_containers() {
    const std::size_t ng = shells.size();
    container.assign(ng, kNoShellGroup);
    // The solids round a shared wall touch: none is a void of another, nor holds one.
    std::vector<std::size_t> alone;
    for (std::size_t g = 0; g < ng; ++g)
        if (closed[g] && split_from[g] == kNoShellGroup) alone.push_back(g);
    std::optional<std::vector<std::size_t>> holders;
    if (alone.size() >= 2 && w.body != nullptr) {
        std::vector<std::vector<std::uint64_t>> faces(alone.size());
        for (std::size_t k = 0; k < alone.size(); ++k)
            for (const auto& [f, turned] : shells[alone[k]]) faces[k].push_back(f);
        const double tol = w.size > 0.0 && std::isfinite(w.size) ? w.size * 1e-3 : 1e-3;
        holders = brep_shell_holders(*w.body, faces, tol);
    }
    if (holders) {
        for (std::size_t k = 0; k < alone.size(); ++k)
            if ((*holders)[k] != kNoHolder) container[alone[k]] = alone[(*holders)[k]];
    } else {
        containers_by_boxes(alone);
    }
}

// Without the mesh, the smallest box that encloses a shell's box holds it.
void TShapeStages::containers_by_boxes(const std::vector<std::size_t>& alone) {
    for (const std::size_t i : alone) {
        std::size_t c = kNoShellGroup;
        for (const std::size_t j : alone) {
            if (j == i) continue;
            if (!box_encloses(boxes[j], boxes[i]) || box_equal(boxes[j], boxes[i])) continue;
            if (c == kNoShellGroup) {
                c = j;
            } else if (!box_encloses(boxes[j], boxes[c]) || box_equal(boxes[j], boxes[c])) {
                c = j;
            }
        }
        container[i] = c;
    }
    // A shell in the box of a void is written as a solid of its own rather than left out.
    for (const std::size_t i : alone)
        if (container[i] != kNoShellGroup && container[container[i]] != kNoShellGroup)
            container[i] = kNoShellGroup;
}

void TShapeStages::write_shells() {
    const std::size_t ng = shells.size();
    shell_shape.assign(ng, 0);
    for (std::size_t g = 0; g < ng; ++g) {
        TShapeRecord rec{"", {}, "Sh", "0101100"};
        for (const auto& [f, turned] : shells[g]) {
            ShapeUse use = shell_ref[f];
            if (turned) use.forward = use.forward == 1 ? 0 : 1;
            rec.children.push_back(use);
        }
        out.push_back(std::move(rec));
        shell_shape[g] = out.size() - 1;
    }
}

// The body's top shapes: its shells as they are where the body is a shell or a shell is open,
// else a solid per closed shell with its voids, those split round a wall in one compsolid.
std::vector<std::uint64_t> TShapeStages::write_solids() {
    const std::size_t ng = shells.size();
    std::vector<std::uint64_t> top;
    std::map<std::size_t, std::vector<ShapeUse>> compsolids;
    for (std::size_t g = 0; g < ng; ++g) {
        if (w.shells == 1) {
            top.push_back(shell_shape[g]);
            continue;
        }
        if (container[g] != kNoShellGroup) continue;
        if (!closed[g]) {
            top.push_back(shell_shape[g]);
            continue;
        }
        TShapeRecord rec{"", {ShapeUse{shell_shape[g], 0, 1}}, "So", "0100000"};
        for (std::size_t h = 0; h < ng; ++h) {
            if (container[h] == g) rec.children.push_back(ShapeUse{shell_shape[h], 0, 1});
        }
        out.push_back(std::move(rec));
        if (split_from[g] == kNoShellGroup) {
            top.push_back(out.size() - 1);
        } else {
            compsolids[split_from[g]].push_back(ShapeUse{out.size() - 1, 0, 1});
        }
    }
    for (auto& [g, solids] : compsolids) {
        out.push_back(TShapeRecord{"", std::move(solids), "CS", "0101000"});
        top.push_back(out.size() - 1);
    }
    return top;
}

}  // namespace

WriteResult<std::vector<std::uint64_t>> write_body_tshapes(BodyWriter w) {
    TShapeStages s{w, w.tables->tshapes};
    if (auto v = s.write_vertices(); !v) return tl::unexpected(v.error());
    if (auto e = s.write_edges(); !e) return tl::unexpected(e.error());
    s.write_faces();
    s.split_groups(s.face_groups());
    s.box_shells();
    s.find_containers();
    s.write_shells();
    return s.write_solids();
}

}  // namespace quillmont::brep_file
