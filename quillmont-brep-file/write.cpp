#include "quillmont-brep-file/write.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "quillmont-brep-file/stored_face.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-brep/space_edges.hpp"
#include "quillmont-stl/mesh_writer.hpp"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::brep_file {

std::uint64_t add_singular_trim(TrimmedBrep& body, const Vec3& p) {
    body.point_lists.push_back({p, p});
    BrepTrim t;
    t.point_list = body.point_lists.size() - 1;
    body.trims.push_back(t);
    return body.trims.size() - 1;
}

namespace {

// The trims of one (u, v) loop of a patch, in run order; none when no run gives a point.
std::vector<std::uint64_t> patch_loop_trims(TrimmedBrep& body, const GpuSurfacePatch& patch,
                                            std::uint64_t m, std::span<const Point2> L) {
    const std::size_t n = L.size();
    std::vector<PatchEdgeSpan> runs;
    for (const PatchEdgeSpan& r : patch.edge_spans) {
        if (r.loop_index == m && r.count > 1) runs.push_back(r);
    }
    std::stable_sort(runs.begin(), runs.end(), [](const PatchEdgeSpan& a, const PatchEdgeSpan& b) {
        return a.start < b.start;
    });
    if (runs.empty()) runs.push_back(PatchEdgeSpan{std::nullopt, m, 0, n + 1});
    std::vector<std::uint64_t> trims;
    for (const PatchEdgeSpan& r : runs) {
        std::vector<Vec3> points;
        // A run longer than its loop would only repeat it; the loop closed once is enough.
        const std::uint64_t count = std::min<std::uint64_t>(r.count, n + 1);
        for (std::uint64_t i = 0; i < count; ++i) {
            const Point2 q = L[(r.start % n + i) % n];
            const Vec3 p = surface_point(patch.surface, q.x, q.y);
            if (!points.empty() && !(distance_squared(p, points.back()) > 0.0)) continue;
            points.push_back(p);
        }
        if (points.empty()) continue;
        BrepTrim t;
        t.edge = r.edge_key;
        if (points.size() == 1) {
            points.push_back(points.front());
        } else {
            std::vector<double> knots{0.0, 0.0};
            double c = 0.0;
            for (std::size_t j = 1; j < points.size(); ++j) {
                c += distance(points[j], points[j - 1]);
                knots.push_back(c);
            }
            knots.push_back(c);
            body.space_curves.push_back(
                Curve{Curve::Nurbs{nurbs_curve_new(1, points, std::nullopt, std::move(knots))}});
            t.space_curve = body.space_curves.size() - 1;
        }
        body.point_lists.push_back(std::move(points));
        t.point_list = body.point_lists.size() - 1;
        body.trims.push_back(t);
        trims.push_back(body.trims.size() - 1);
    }
    if (trims.size() < 2) return trims;
    double area2 = 0.0;
    double umin = std::numeric_limits<double>::infinity();
    double umax = -umin;
    double vmin = umin;
    double vmax = -umin;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = L[i];
        const Point2& b = L[(i + 1) % n];
        area2 += a.x * b.y - b.x * a.y;
        umin = std::fmin(umin, a.x);
        umax = std::fmax(umax, a.x);
        vmin = std::fmin(vmin, a.y);
        vmax = std::fmax(vmax, a.y);
    }
    const double area = 0.5 * area2;
    if (std::fabs(area) <= (std::fabs((umax - umin) * (vmax - vmin)) + 1.0) * 1e-9) {
        std::size_t d = 0;
        double far = -1.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double dist = distance(L[i], L[0]);
            if (dist >= far) {
                far = dist;
                d = i;
            }
        }
        const Vec3 Q = surface_point(patch.surface, L[d].x, L[d].y);
        std::size_t j = 0;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < trims.size(); ++k) {
            const double dist =
                distance(body.point_lists[*body.trims[trims[k]].point_list].back(), Q);
            if (dist < best) {
                best = dist;
                j = k;
            }
        }
        const std::uint64_t far_trim = add_singular_trim(body, Q);
        trims.insert(trims.begin() + static_cast<std::ptrdiff_t>(j + 1), far_trim);
        trims.push_back(add_singular_trim(body, surface_point(patch.surface, L[0].x, L[0].y)));
    }
    return trims;
}

}  // namespace

TrimmedBrep body_from_patches(const std::vector<GpuSurfacePatch>& patches) {
    TrimmedBrep body = trimmed_brep_new();
    for (const GpuSurfacePatch& patch : patches) {
        body.surfaces.push_back(patch.surface);
        const std::uint64_t s = body.surfaces.size() - 1;
        BrepFace face;
        face.surface = s;
        face.reversed = patch.reversed;
        const std::size_t loop_count = 1 + patch.holes.size();
        for (std::uint64_t m = 0; m < loop_count; ++m) {
            const std::vector<Point2>& L = m == 0 ? patch.outer : patch.holes[m - 1];
            if (L.size() < 3) continue;
            std::vector<std::uint64_t> trims = patch_loop_trims(body, patch, m, L);
            if (trims.empty()) continue;
            body.loops.push_back(
                BrepLoop{std::move(trims), m == 0 ? LoopKind::Outer : LoopKind::Inner});
            face.loops.push_back(body.loops.size() - 1);
        }
        if (face.loops.empty()) {
            body.surfaces.pop_back();
            continue;
        }
        body.faces.push_back(std::move(face));
    }
    return body;
}

namespace {

// A body traced into surface patches at its edge-building tolerance (1e-5 of its size), so
// that the polyline edges stay as close to their faces as built edges do; none without a patch.
std::optional<TrimmedBrep> traced_body(const TrimmedBrep& source) {
    double size = brep_characteristic_size(source);
    if (!std::isfinite(size) || !(size > 0.0)) size = 1.0;
    const auto patches = brep_to_gpu_patches(source, std::fmax(size * 1e-5, 1e-9));
    if (!patches) return std::nullopt;
    TrimmedBrep made = body_from_patches(*patches);
    if (made.faces.empty()) return std::nullopt;
    return made;
}

// The faces of the file under the node that its body lacks, where the file's reader counted
// them (the node's "faces", each distinct face once, which the body holds at least once).
std::optional<BrepWriteError::FacesLeftOut> faces_left_out(const Scene& scene, std::uint64_t node,
                                                           const TrimmedBrep& body) {
    if (node >= scene.nodes.size()) return std::nullopt;
    for (const auto& [name, value] : scene.nodes[node].attributes) {
        const auto* count = std::get_if<AttributeValue::Integer>(&value.kind);
        if (name != "faces" || count == nullptr || count->value < 0) continue;
        const auto faces = static_cast<std::uint64_t>(count->value);
        if (body.faces.size() >= faces) return std::nullopt;
        std::string why;
        for (const std::string& skipped : body.skipped_geometry)
            why += (why.empty() ? "" : ", ") + skipped;
        return BrepWriteError::FacesLeftOut{node, body.faces.size(), faces, std::move(why)};
    }
    return std::nullopt;
}

}  // namespace

WriteResult<std::string> write_brep_document(const Scene& scene, const WriteProgress& progress,
                                             std::atomic<std::uint64_t>* total) {
    const auto expect = [&](std::uint64_t faces, bool first) {
        if (total == nullptr) return;
        if (first) {
            total->store(faces, std::memory_order_relaxed);
            if (progress.done != nullptr) progress.done->store(0, std::memory_order_relaxed);
        } else {
            total->fetch_add(faces, std::memory_order_relaxed);
        }
    };
    const std::vector<ScenePlacement> order = scene_placements(scene);
    // Per node met: the body it is written from (none for a node with nothing to write), and
    // the node's own body when that is what is written.
    struct NodeBody {
        std::uint64_t node = 0;
        const TrimmedBrep* body = nullptr;
        const TrimmedBrep* source = nullptr;
        BodyShells shells = BodyShells::ByClosure;
        // A face shown by its stored triangulation: placed here, and written with it.
        Transform placement = Transform::identity();
        const Triangulation* triangulation = nullptr;
    };
    std::vector<NodeBody> nodes;
    std::vector<std::unique_ptr<TrimmedBrep>> built;
    std::vector<SharedBrep> held;  // node bodies written as they are
    std::vector<SceneBrep> stored;  // the handles of faces shown by their stored triangulation
    std::vector<std::unique_ptr<SpaceEdgeBody>> edged;  // node bodies given edges in space
    for (const ScenePlacement& p : order) {
        bool met = false;
        for (const NodeBody& n : nodes) met = met || n.node == p.geometry;
        if (met) continue;
        const auto handle = doc_source_brep(scene, p.geometry);
        const SharedBrep source = handle ? shared_brep_of(*handle) : SharedBrep();
        NodeBody entry{p.geometry, nullptr, nullptr, BodyShells::ByClosure};
        const StoredFaceBody* face = handle ? stored_face_of(*handle) : nullptr;
        if (face != nullptr && face->body && !face->body->faces.empty() &&
            face->triangulation < face->document->triangulations.size()) {
            // A lone face is a shell of its own, written with the triangles it showed.
            stored.push_back(*handle);
            entry.body = entry.source = &*face->body;
            entry.shells = BodyShells::Shells;
            entry.placement = face->placement;
            entry.triangulation = &face->document->triangulations[face->triangulation];
        } else if (source && !source->faces.empty()) {
            // A body the reader made without some of the file's faces (an offset surface's,
            // say) would be saved without them and no word said: it is refused by what it lost.
            if (auto lost = faces_left_out(scene, p.geometry, *source)) return write_error(*lost);
            // A body read from a shell or a face stays a shell where it closes.
            if (p.geometry < scene.nodes.size()) {
                const std::string& kind = scene.nodes[p.geometry].kind;
                if (kind == "shell" || kind == "face") entry.shells = BodyShells::Shells;
            }
            // A node with a body is written from the body itself: its faces, its edge curves
            // and parameter curves, and its tolerances, as they were read or built. A body
            // bounded by curves in its faces' parameters only gets edges in space first.
            held.push_back(source);
            if (brep_needs_space_edges(*source)) {
                edged.push_back(std::make_unique<SpaceEdgeBody>(brep_with_space_edges(*source)));
                entry.body = &edged.back()->get();
            } else {
                entry.body = &*source;
            }
            entry.source = entry.body;
        } else if (const auto* patches = doc_source_surfaces(scene, p.geometry)) {
            auto made = std::make_unique<TrimmedBrep>(body_from_patches(*patches));
            if (!made->faces.empty()) {
                built.push_back(std::move(made));
                entry.body = built.back().get();
            }
        }
        nodes.push_back(entry);
    }
    const auto place = [&] {
        std::vector<PlacedBody> placed;
        for (const ScenePlacement& p : order) {
            for (const NodeBody& n : nodes) {
                if (n.node == p.geometry && n.body != nullptr) {
                    placed.push_back(PlacedBody{
                        n.body, compose_transforms(p.transform, n.placement), n.shells,
                        n.body == n.source ? n.triangulation : nullptr});
                    break;
                }
            }
        }
        return placed;
    };
    std::vector<PlacedBody> placed = place();
    if (placed.empty()) return write_error(BrepWriteError::NoSurfaceBody{});
    expect(merged_face_count(placed), true);
    auto text = merge_brep_shapes(placed, progress);
    if (text || std::holds_alternative<BrepWriteError::Cancelled>(text.error().kind)) return text;
    // Some body is refused as it is: each refused body is traced into surface patches instead,
    // whose polyline edges the writer takes where it refuses the body's own curves. A body
    // refused both ways fails the save with the refusal of its own geometry, and so does one
    // whose trims reach where no edge can end, which its tracing reaches as well.
    bool traced = false;
    for (NodeBody& n : nodes) {
        if (n.source == nullptr) continue;
        const std::vector<PlacedBody> one{
            PlacedBody{n.source, Transform::identity(), n.shells, n.triangulation}};
        expect(merged_face_count(one), false);
        const auto alone = merge_brep_shapes(one, progress);
        if (!alone && std::holds_alternative<BrepWriteError::Cancelled>(alone.error().kind))
            return alone;
        if (alone || std::holds_alternative<BrepWriteError::UnboundedTrim>(alone.error().kind))
            continue;
        auto made = traced_body(*n.source);
        if (!made) continue;
        const std::vector<PlacedBody> traced_one{
            PlacedBody{&*made, Transform::identity(), n.shells}};
        expect(merged_face_count(traced_one), false);
        const auto as_traced = merge_brep_shapes(traced_one, progress);
        if (!as_traced && std::holds_alternative<BrepWriteError::Cancelled>(as_traced.error().kind))
            return as_traced;
        if (!as_traced) continue;
        built.push_back(std::make_unique<TrimmedBrep>(std::move(*made)));
        n.body = built.back().get();
        traced = true;
    }
    if (!traced) return text;
    placed = place();
    expect(merged_face_count(placed), false);
    return merge_brep_shapes(placed, progress);
}

tl::expected<void, std::string> save_brep_scene(const Scene& scene, const std::string& path,
                                                const WriteProgress& progress,
                                                std::atomic<std::uint64_t>* total) {
    auto text = write_brep_document(scene, progress, total);
    if (!text) return tl::unexpected(brep_write_error_message(text.error()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    auto saved = write_bytes_replacing(path, std::span<const std::uint8_t>(bytes, text->size()));
    if (!saved) return tl::unexpected(core_error_display(saved.error()));
    return {};
}

}  // namespace quillmont::brep_file
