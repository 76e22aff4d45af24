#include "quillmont-ifc/geometry/openings.hpp"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <unordered_map>

#include "quillmont-brep/fill/convex_subtraction.hpp"
#include "quillmont-brep/fill/polygon_mesh.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/geometry/opening_geometry.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::ifc {

namespace {

bool voiddbg_set() {
    const auto value = platform::env_var("QUILLMONT_VOIDDBG");
    return value && is_valid_utf8(*value);
}

Transform scale_transform(double s) {
    return {{s, 0.0, 0.0}, {0.0, s, 0.0}, {0.0, 0.0, s}, {0.0, 0.0, 0.0}};
}

// Exact only for a rigid placement, which is all IFC's local placements make.
Transform rigid_inverse(const Transform& t) {
    const Vec3 x{t.x.x, t.y.x, t.z.x};
    const Vec3 y{t.x.y, t.y.y, t.z.y};
    const Vec3 z{t.x.z, t.y.z, t.z.z};
    return {x, y, z, -Vec3{dot(t.x, t.origin), dot(t.y, t.origin), dot(t.z, t.origin)}};
}

Transform placement_of(const EntityArena& arena, const IfcProductRecord& p) {
    return p.has_placement ? ifc_object_placement(arena, p.placement, 0) : Transform::identity();
}

PolygonMeshOptions item_mesh_options() {
    PolygonMeshOptions options;
    options.uv_mode = 0;
    return options;
}

Mesh collector_mesh(const IfcItemCollector& c) {
    Mesh m = mesh_polygons(c.polygons, item_mesh_options());
    append_element_mesh(m, c.mesh);
    return m;
}

// Rounded half away from zero and saturated; NaN gives 0.
std::int64_t grid_key(double v) {
    const double r = std::round(v * 1e6);
    if (std::isnan(r)) return 0;
    constexpr double top = 9.2233720368547748e18;  // 2^63
    if (r >= top) return std::numeric_limits<std::int64_t>::max();
    if (r < -top) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

struct GridPoint {
    std::int64_t x, y, z;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

struct GridHash {
    std::size_t operator()(const GridPoint& p) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(p.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(p.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

// One class per distinct grid point, numbered in order of first appearance.
std::vector<std::uint32_t> weld_classes(const Mesh& mesh) {
    std::unordered_map<GridPoint, std::uint32_t, GridHash> seen;
    seen.reserve(mesh.positions.size());
    std::vector<std::uint32_t> out;
    out.reserve(mesh.positions.size());
    for (const Vec3& p : mesh.positions) {
        const GridPoint g{grid_key(p.x), grid_key(p.y), grid_key(p.z)};
        const auto [it, fresh] = seen.try_emplace(g, static_cast<std::uint32_t>(seen.size()));
        out.push_back(it->second);
    }
    return out;
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

double absolute_volume(const Mesh& m) {
    return std::fabs(mesh_volume(m));
}

std::size_t triangle_count(const Mesh& m) {
    return m.indices.size() / 3;
}

// The general boolean of the host mesh with one opening's cutters, checked against the
// volumes: it may neither grow the host nor take more than the opening holds.
enum class BooleanCut : std::uint8_t { Cut, Refused, Spent };

BooleanCut boolean_cut(Mesh& m, const OpeningCutter& record, csg::CsgWork& work) {
    const double vh = absolute_volume(m);
    double vc = -0.0;
    for (const Mesh& c : record.cutters) vc += absolute_volume(c);
    Mesh r = m;
    for (const Mesh& c : record.cutters) {
        std::optional<Mesh> next = mesh_csg_boolean_within(r, c, csg::CsgOp::Difference, work);
        if (!next) return BooleanCut::Spent;
        r = std::move(*next);
        if (r.indices.empty()) return BooleanCut::Refused;
    }
    const double tol = std::fmax(vh * 1e-6, 1e-9);
    const double vr = absolute_volume(r);
    if (vr > vh + tol || vh - vc - tol > vr) return BooleanCut::Refused;
    m = std::move(r);
    return BooleanCut::Cut;
}

// Cuts m by every record; the warnings of the openings left uncut are appended.
void cut_mesh(Mesh& m, const std::vector<OpeningCutter>& records,
              std::vector<IfcItemWarning>& warnings, const std::atomic<std::uint8_t>* cancel) {
    // Clipping leaves the walls of a hole short of the faces it opens (its planes are moved
    // apart to keep flush faces out), so the polygon boolean, whose result closes, cuts every
    // opening; clipping is what a convex opening in a convex host falls back to when the
    // boolean gives nothing usable.
    if (records.empty()) return;
    // One budget for the element: a few big faceted openings cannot hold the open up.
    csg::CsgWork work{kMeshBooleanWork, false, cancel};
    for (const OpeningCutter& r : records) {
        if (r.cutters.empty()) continue;
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0) return;
        const BooleanCut outcome = boolean_cut(m, r, work);
        if (outcome == BooleanCut::Cut) continue;
        if (outcome == BooleanCut::Spent && cancel != nullptr &&
            cancel->load(std::memory_order_relaxed) != 0)
            return;
        if (std::optional<Mesh> clipped = clip_mesh(m, r.cutters)) {
            m = std::move(*clipped);
            continue;
        }
        warnings.push_back({r.type_name,
                            outcome == BooleanCut::Spent ? kOpeningTooCostly : kOpeningNotCut,
                            r.instance});
    }
}

Surface::Plane triangle_plane(const Vec3& a, const Vec3& b, const Vec3& n) {
    Frame f;
    f.origin = a;
    f.z_axis = n;
    const Vec3 e = b - a;
    f.x_axis = e / length(e);
    f.y_axis = cross(n, f.x_axis);
    return {f};
}

}  // namespace

void give_straight_edges_lines(TrimmedBrep& body) {
    for (BrepTrim& t : body.trims) {
        if (t.space_curve || !t.point_list || *t.point_list >= body.point_lists.size()) continue;
        const std::vector<Vec3>& p = body.point_lists[*t.point_list];
        if (p.size() != 2 || p[0] == p[1]) continue;
        body.space_curves.push_back(Curve{Curve::Line{p[0], p[1]}});
        t.space_curve = body.space_curves.size() - 1;
    }
}

void give_straight_edges_lines(BrepPiece& piece) {
    give_straight_edges_lines(piece.body);
    for (BrepPiece& p : piece.first) give_straight_edges_lines(p);
    for (BrepPiece& p : piece.second) give_straight_edges_lines(p);
}

std::vector<Mesh> mesh_connected_pieces(const Mesh& mesh) {
    const std::vector<std::uint32_t> cls = weld_classes(mesh);
    std::vector<std::uint32_t> parent(cls.empty() ? 0
                                                  : *std::max_element(cls.begin(), cls.end()) + 1);
    for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const std::size_t triangles = triangle_count(mesh);
    const auto class_of = [&](std::size_t corner) -> std::optional<std::uint32_t> {
        const std::uint32_t v = mesh.indices[corner];
        if (v >= cls.size()) return std::nullopt;
        return cls[v];
    };
    const auto join = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = find_root(parent, a);
        const std::uint32_t rb = find_root(parent, b);
        if (ra != rb) parent[ra] = rb;
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto a = class_of(3 * t), b = class_of(3 * t + 1), c = class_of(3 * t + 2);
        if (!a || !b || !c) continue;
        join(*a, *b);
        join(*b, *c);
    }
    // Triangles by the root of their first corner, groups in order of first appearance.
    std::unordered_map<std::uint32_t, std::uint32_t> group_of_root;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto a = class_of(3 * t);
        if (!a || !class_of(3 * t + 1) || !class_of(3 * t + 2)) continue;
        const std::uint32_t root = find_root(parent, *a);
        const auto [it, fresh] =
            group_of_root.try_emplace(root, static_cast<std::uint32_t>(groups.size()));
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(t);
    }
    if (groups.size() < 2) return {mesh};
    const bool normals = mesh.normals.size() == mesh.positions.size() && !mesh.normals.empty();
    std::vector<Mesh> out;
    out.reserve(groups.size());
    std::vector<std::uint32_t> renumber(mesh.positions.size(), UINT32_MAX);
    for (const auto& group : groups) {
        Mesh piece;
        std::vector<std::uint32_t> used;
        for (const std::size_t t : group) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = mesh.indices[3 * t + static_cast<std::size_t>(k)];
                if (renumber[v] == UINT32_MAX) {
                    renumber[v] = static_cast<std::uint32_t>(piece.positions.size());
                    used.push_back(v);
                    piece.positions.push_back(mesh.positions[v]);
                    if (normals) piece.normals.push_back(mesh.normals[v]);
                }
                piece.indices.push_back(renumber[v]);
            }
        }
        for (const std::uint32_t v : used) renumber[v] = UINT32_MAX;
        out.push_back(std::move(piece));
    }
    return out;
}

std::optional<TrimmedBrep> faceted_body_of_mesh(const Mesh& source) {
    const Mesh mesh = mesh_welded(source, 1e-6);
    const std::uint64_t n = mesh.positions.size();
    std::vector<IfcFaceRecord> records;
    records.reserve(triangle_count(mesh));
    for (std::size_t t = 0; t < triangle_count(mesh); ++t) {
        const std::uint32_t* v = &mesh.indices[3 * t];
        if (v[0] >= n || v[1] >= n || v[2] >= n) continue;
        const Vec3 a = mesh.positions[v[0]], b = mesh.positions[v[1]], c = mesh.positions[v[2]];
        const Vec3 big = cross(b - a, c - a);
        const double len = length(big);
        if (!(len > 1e-30) || !(length(b - a) > 1e-30)) continue;
        IfcFaceRecord r;
        r.surface.kind = triangle_plane(a, b, big / len);
        EdgeLoopRecord loop;
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t p = v[k], q = v[(k + 1) % 3];
            loop.edges.push_back(
                {{mesh.positions[p], mesh.positions[q]}, std::min(p, q) * n + std::max(p, q)});
        }
        r.loops.push_back(std::move(loop));
        records.push_back(std::move(r));
    }
    if (records.empty()) return std::nullopt;
    return assemble_face_brep(std::move(records)).body;
}

ElementBodySource cut_pieces_source(BrepPiece difference, std::shared_ptr<const Mesh> cut_mesh,
                                    std::uint64_t host, bool trace) {
    auto piece = std::make_shared<const BrepPiece>(std::move(difference));
    return [piece, cut_mesh = std::move(cut_mesh), host,
            trace]() -> std::optional<std::vector<TrimmedBrep>> {
        BrepBooleanResult cut = evaluate_brep_boolean_tree(std::span(piece.get(), 1));
        if (cut) return std::move(*cut);
        if (trace) {
            std::fprintf(stderr,
                         "[voiddbg] host #%llu: the exact cut was refused (%s); its body "
                         "is the cut mesh\n",
                         static_cast<unsigned long long>(host), cut.error().reason.c_str());
        }
        std::optional<TrimmedBrep> faceted;
        try {
            if (cut_mesh) faceted = faceted_body_of_mesh(*cut_mesh);
        } catch (...) {
            faceted.reset();
        }
        if (!faceted) {
            if (trace)
                std::fprintf(stderr, "[voiddbg] host #%llu: a cut was refused; no surfaces\n",
                             static_cast<unsigned long long>(host));
            return std::nullopt;
        }
        std::vector<TrimmedBrep> out;
        out.push_back(std::move(*faceted));
        return out;
    };
}

IfcItemCollector cut_ifc_openings(const EntityArena& arena, const IfcProductRecord& host,
                                  const VoidRelations& voids, const ProductMap& products,
                                  const IfcCurveSettings& settings,
                                  const std::atomic<std::uint8_t>* cancel) {
    // Host placement and conversion.
    Transform h = Transform::identity();
    if (settings.apply_placement && host.has_placement)
        h = ifc_object_placement(arena, host.placement, 0);
    const bool scaled = !(settings.length_scale == 1.0);
    if (scaled) h = compose_transforms(scale_transform(settings.length_scale), h);
    auto [collector, host_pieces] =
        product_geometry_from_representations(arena, host.representations, settings, h);

    const auto listed = voids.openings_of_host.find(host.instance);
    if (listed == voids.openings_of_host.end() || listed->second.empty()) {
        collector.brep_pieces = std::move(host_pieces);
        return std::move(collector);
    }

    // Every opening in the host's frame, converted once for both its mesh and its pieces.
    const Transform pinv = rigid_inverse(placement_of(arena, host));
    std::optional<std::vector<BrepPiece>> opening_pieces;
    if (host_pieces) opening_pieces.emplace();
    std::vector<OpeningCutter> records;
    std::uint64_t resolved = 0;
    std::uint64_t cutter_count = 0;
    for (const std::uint64_t name : listed->second) {
        const auto it = products.find(name);
        if (it == products.end()) continue;
        ++resolved;
        const IfcProductRecord& opening = it->second;
        Transform t = settings.apply_placement
                          ? product_geometry_transform(arena, opening, settings)
                          : compose_transforms(pinv, placement_of(arena, opening));
        // The host is scaled in its own frame too when placements are left to the nodes.
        if (!settings.apply_placement && scaled)
            t = compose_transforms(scale_transform(settings.length_scale), t);
        auto [g, pieces] =
            product_geometry_from_representations(arena, opening.representations, settings, t);
        if (opening_pieces) {
            if (!pieces) {
                opening_pieces.reset();
                host_pieces.reset();
            } else {
                for (BrepPiece& p : *pieces) opening_pieces->push_back(std::move(p));
            }
        }
        Mesh om = collector_mesh(g);
        if (om.indices.empty()) continue;
        OpeningCutter record{opening.type_name, opening.instance, {}};
        if (!om.positions.empty()) record.cutters = mesh_connected_pieces(om);
        cutter_count += record.cutters.size();
        records.push_back(std::move(record));
    }
    const bool trace = voiddbg_set();
    if (trace) {
        std::fprintf(stderr,
                     "[voiddbg] host #%llu declares %zu openings, %llu resolve to a product, "
                     "%llu tessellate to a cutter\n",
                     static_cast<unsigned long long>(host.instance), listed->second.size(),
                     static_cast<unsigned long long>(resolved),
                     static_cast<unsigned long long>(cutter_count));
    }

    BrepPiece difference;
    if (host_pieces) {
        difference.boolean = true;
        difference.op = 2;
        difference.first = std::move(*host_pieces);
        difference.second = std::move(*opening_pieces);
        give_straight_edges_lines(difference);
    }

    Mesh m = collector_mesh(collector);
    const bool cut = !m.indices.empty() && cutter_count > 0;
    if (cut) {
        cut_mesh(m, records, collector.warnings, cancel);
        collector.polygons.clear();
        collector.polygon_keys.clear();
        collector.polygon_items.clear();
        collector.mesh = std::move(m);
    }
    if (difference.boolean) {
        // Without a cut mesh the fallback would be the host uncut, which is worse than none.
        std::shared_ptr<const Mesh> fallback;
        if (cut) fallback = std::make_shared<const Mesh>(collector.mesh);
        collector.body_source = std::make_shared<const ElementBodySource>(
            cut_pieces_source(std::move(difference), std::move(fallback), host.instance, trace));
    }
    return std::move(collector);
}

}  // namespace quillmont::ifc
