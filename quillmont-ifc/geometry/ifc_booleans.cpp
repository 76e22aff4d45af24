#include "quillmont-ifc/geometry/ifc_booleans.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <variant>

#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/space_edges.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::ifc {

namespace {

constexpr double kMeshWeld = 1e-6;
constexpr double kEpsilon = 2.220446049250313e-16;

std::pair<csg::PolygonSet, csg::PolygonSet> welded_sets(const Mesh& a, const Mesh& b) {
    return {csg::mesh_to_polygons(mesh_welded(a, kMeshWeld)),
            csg::mesh_to_polygons(mesh_welded(b, kMeshWeld))};
}

// a minus b as the tree boolean computes it (a's tree inverted and clipped by b's, b's clipped
// twice by a's, both merged and inverted back), except that a's own polygons are never split by
// a's planes and only those that reach b's box are clipped by b: a's tree serves to classify
// b, and its split polygons are not the output. A host cut many times thus keeps its faces
// whole away from each cut instead of being cut up by the planes of every cutter, which is
// both what made long chains of cuts slow and what left slivers that opened them.
std::optional<csg::PolygonSet> local_difference(csg::PolygonSet a, csg::PolygonSet b,
                                                csg::CsgWork* work) {
    PolygonBox box_b;
    for (const csg::CsgPolygon& p : b) {
        for (const Vec3& q : p.points) box_b.add(q);
    }
    csg::PolygonSet far;
    csg::PolygonSet near;
    PolygonBox box_a;
    for (csg::CsgPolygon& p : a) {
        const PolygonBox pb = polygon_box(p);
        box_a.add(pb.lo);
        box_a.add(pb.hi);
        (pb.meets(box_b, csg::kPlaneBand) ? near : far).push_back(std::move(p));
    }
    // With no face of a near b, b lies wholly outside a or wholly inside it; inside, it is a
    // void of a, which the trees below make as a second shell turned inwards.
    const bool b_within_a = box_a.lo.x < box_b.lo.x && box_a.lo.y < box_b.lo.y &&
                            box_a.lo.z < box_b.lo.z && box_b.hi.x < box_a.hi.x &&
                            box_b.hi.y < box_a.hi.y && box_b.hi.z < box_a.hi.z;
    if ((near.empty() && !b_within_a) || b.empty()) {
        for (csg::CsgPolygon& p : near) far.push_back(std::move(p));
        return far;
    }
    // Only b is classified against a's tree, so it is built from copies of all of a.
    csg::detail::BspTree tree_a;
    {
        csg::PolygonSet all = far;
        all.insert(all.end(), near.begin(), near.end());
        csg::detail::bsp_build(tree_a, std::move(all), work);
    }
    csg::detail::bsp_invert(tree_a);
    csg::detail::BspTree tree_b;
    {
        // A cutter of overlapping shells is classified by its winding number where its tree
        // alone would take it wrongly.
        const csg::PolygonSet solid_b = b;
        csg::detail::bsp_build(tree_b, std::move(b), work);
        if (work != nullptr && work->spent) return std::nullopt;
        // Where leaves were turned the shells overlap, and the faces of each inside the other
        // are no part of the cutter's surface.
        if (csg::detail::bsp_mend_leaves(tree_b, solid_b, work) > 0)
            csg::detail::bsp_clip_to(tree_b, tree_b, work);
    }

    for (csg::CsgPolygon& p : near) csg::detail::flip_polygon(p);
    csg::PolygonSet kept_a = csg::detail::bsp_clip_polygons(tree_b, std::move(near), work);
    for (csg::CsgPolygon& p : kept_a) csg::detail::flip_polygon(p);

    csg::detail::bsp_clip_to(tree_b, tree_a, work);
    csg::detail::bsp_invert(tree_b);
    csg::detail::bsp_clip_to(tree_b, tree_a, work);
    csg::detail::bsp_invert(tree_b);
    if (work != nullptr && work->spent) return std::nullopt;
    csg::PolygonSet kept_b = csg::detail::bsp_all_polygons(std::move(tree_b));

    csg::PolygonSet out = std::move(far);
    out.reserve(out.size() + kept_a.size() + kept_b.size());
    std::move(kept_a.begin(), kept_a.end(), std::back_inserter(out));
    for (csg::CsgPolygon& p : kept_b) {
        csg::detail::flip_polygon(p);
        out.push_back(std::move(p));
    }
    if (!out.empty()) csg::detail::repair_t_junctions(out);
    return out;
}

Mesh result_mesh(const csg::PolygonSet& set) {
    Mesh out = csg::csg_rings(set);
    mesh_weld_attributes(out, kMeshWeld);
    return out;
}

double point_box_diagonal(const TrimmedBrep& body) {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) {
            // fmin/fmax keep the box when a coordinate is NaN.
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    if (!(hi.x >= lo.x) || !(hi.y >= lo.y) || !(hi.z >= lo.z)) return kEpsilon;
    const double d = length(hi - lo);
    return d > kEpsilon ? d : kEpsilon;
}

bool all_planar(const TrimmedBrep& body) {
    for (const auto& s : body.surfaces) {
        if (!s || !std::holds_alternative<Surface::Plane>(s->kind)) return false;
    }
    return true;
}

bool voiddbg_on() {
    const auto value = platform::env_var("QUILLMONT_VOIDDBG");
    return value && is_valid_utf8(*value);
}

tl::unexpected<BrepBooleanFailure> failure(std::string reason) {
    return tl::unexpected(BrepBooleanFailure{std::move(reason)});
}

// The kernel contains its own faults; this also keeps a fault of the glue around it (memory
// exhausted while copying a body) from leaving the element's evaluation.
template <class F>
BrepBooleanResult guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return failure("out of memory");
    } catch (const std::exception& e) {
        try {
            return failure(e.what());
        } catch (...) {
            return tl::unexpected(BrepBooleanFailure{});
        }
    } catch (...) {
        return tl::unexpected(BrepBooleanFailure{});
    }
}

anvilcrest::KernelResult<TrimmedBrep> kernel_boolean(const TrimmedBrep& a, const TrimmedBrep& b,
                                                     anvilcrest::boolean::BooleanOp op,
                                                     const std::atomic<std::uint8_t>* cancel) {
    NullProgressSink progress;
    // The readers' bodies carry their edges as sampled polylines; the kernel pairs faces along
    // space curves, so those are made first (a kernel result already has them).
    const SpaceEdgeBody ea = brep_with_space_edges(a);
    const SpaceEdgeBody eb = brep_with_space_edges(b);
    return anvilcrest::boolean::run_boolean(ea.get(), eb.get(), op, brep_boolean_tolerance(a, b),
                                            progress, cancel);
}

bool nothing_left(const anvilcrest::KernelError& e) {
    return std::holds_alternative<anvilcrest::KernelError::NothingLeft>(e.kind);
}

BrepBooleanResult cut_all(std::vector<TrimmedBrep> hosts, std::span<const TrimmedBrep> cutters,
                          const std::atomic<std::uint8_t>* cancel) {
    for (const TrimmedBrep& cutter : cutters) {
        std::vector<TrimmedBrep> next;
        next.reserve(hosts.size());
        for (const TrimmedBrep& host : hosts) {
            auto cut = kernel_boolean(host, cutter, anvilcrest::boolean::BooleanOp::Cut, cancel);
            if (cut) {
                next.push_back(std::move(*cut));
            } else if (!nothing_left(cut.error())) {
                std::string text = anvilcrest::kernel_error_display(cut.error());
                if (voiddbg_on()) {
                    std::fprintf(stderr,
                                 "[voiddbg] cut refused: %s (solid %zu faces, cutter %zu faces)\n",
                                 text.c_str(), host.faces.size(), cutter.faces.size());
                }
                return failure(std::move(text));
            }
        }
        hosts = std::move(next);
    }
    return hosts;
}

BrepBooleanResult evaluate_nodes(std::span<const BrepBooleanNode> nodes,
                                 const std::atomic<std::uint8_t>* cancel) {
    std::vector<TrimmedBrep> out;
    for (const BrepBooleanNode& node : nodes) {
        if (!node.boolean) {
            out.push_back(trimmed_brep_clone(node.body));
            continue;
        }
        auto left = evaluate_nodes(node.first, cancel);
        if (!left) return left;
        auto right = evaluate_nodes(node.second, cancel);
        if (!right) return right;
        if (node.op == 2) {
            auto cut = cut_all(std::move(*left), *right, cancel);
            if (!cut) return cut;
            for (TrimmedBrep& b : *cut) out.push_back(std::move(b));
            continue;
        }
        if (node.op > 2) return failure("boolean operator out of range");
        if (left->size() != 1 || right->size() != 1)
            return failure("a union or intersection needs one body on each side");
        const auto op = node.op == 0 ? anvilcrest::boolean::BooleanOp::Join
                                     : anvilcrest::boolean::BooleanOp::Common;
        auto r = kernel_boolean(left->front(), right->front(), op, cancel);
        if (r) {
            out.push_back(std::move(*r));
        } else if (!nothing_left(r.error())) {
            return failure(anvilcrest::kernel_error_display(r.error()));
        }
    }
    return out;
}

}  // namespace

Mesh mesh_csg_boolean(const Mesh& a, const Mesh& b, csg::CsgOp op) {
    auto [sa, sb] = welded_sets(a, b);
    if (op == csg::CsgOp::Difference)
        return result_mesh(*local_difference(std::move(sa), std::move(sb), nullptr));
    return result_mesh(csg::csg_boolean(std::move(sa), std::move(sb), op));
}

void scale_mesh_positions(Mesh& mesh, double s) {
    if (s == 1.0) return;
    for (Vec3& p : mesh.positions) p = p * s;
}

std::optional<Mesh> mesh_csg_boolean_within(const Mesh& a, const Mesh& b, csg::CsgOp op,
                                            csg::CsgWork& work) {
    if (work.spent) return std::nullopt;
    auto [sa, sb] = welded_sets(a, b);
    auto set = op == csg::CsgOp::Difference
                   ? local_difference(std::move(sa), std::move(sb), &work)
                   : csg::csg_boolean_within(std::move(sa), std::move(sb), op, work);
    if (!set) return std::nullopt;
    return result_mesh(*set);
}

BrepBooleanResult evaluate_brep_boolean_tree(std::span<const BrepBooleanNode> nodes,
                                             const std::atomic<std::uint8_t>* cancel) {
    return guarded([&] { return evaluate_nodes(nodes, cancel); });
}

BrepBooleanResult cut_bodies(std::vector<TrimmedBrep> hosts, std::span<const TrimmedBrep> cutters,
                             const std::atomic<std::uint8_t>* cancel) {
    return guarded([&] { return cut_all(std::move(hosts), cutters, cancel); });
}

double brep_boolean_tolerance(const TrimmedBrep& a, const TrimmedBrep& b) {
    const double size_a = point_box_diagonal(a);
    double tolerance = size_a * 1e-5;
    if (!all_planar(a) || !all_planar(b)) {
        const double size = std::fmin(size_a, point_box_diagonal(b));
        tolerance = tolerance_for_detail(0.5f, size);
    }
    return std::fmax(tolerance, 1e-9);
}

}  // namespace quillmont::ifc
