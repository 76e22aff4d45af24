#include "quillmont-brep-file/body_nodes.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/wire_conversion.hpp"

namespace quillmont::brep_file {

namespace body_nodes_detail {

// The faces of a converted body that hold no stored triangulation, given the face record of
// each of its faces. Edge keys of trims that only the left-out faces use are dropped, so the
// rest reads as the open body it is.
BodyMeshFaces untriangulated_faces(const BrepDocument& document, const SharedBrep& body,
                                   std::vector<std::size_t>&& face_shapes) {
    BodyMeshFaces out;
    const TrimmedBrep& b = *body;
    const auto triangulated = [&](std::size_t f) {
        if (f >= face_shapes.size()) return false;
        const BrepShape& record = document.shapes[face_shapes[f]];
        return record.triangulation && *record.triangulation < document.triangulations.size();
    };
    bool any_dropped = false;
    for (std::size_t f = 0; f < b.faces.size() && !any_dropped; ++f) any_dropped = triangulated(f);
    if (!any_dropped) {
        out.body = body;
        out.face_shapes = std::move(face_shapes);
        return out;
    }
    std::vector<bool> keep(b.faces.size(), true);
    for (std::size_t f = 0; f < b.faces.size(); ++f) keep[f] = !triangulated(f);
    // Most such bodies are triangulated throughout: nothing is left to copy the body for.
    const auto kept_faces = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    if (kept_faces == 0) return out;
    TrimmedBrep part = b;
    part.faces.clear();
    part.faces.reserve(kept_faces);
    out.face_shapes.reserve(kept_faces);
    std::vector<bool> trim_kept(b.trims.size(), false);
    for (std::size_t f = 0; f < b.faces.size(); ++f) {
        if (!keep[f]) continue;
        part.faces.push_back(b.faces[f]);
        out.face_shapes.push_back(face_shapes[f]);
        for (const std::uint64_t l : b.faces[f].loops) {
            const BrepLoop* loop = brep_loop(b, l);
            if (!loop) continue;
            for (const std::uint64_t t : loop->trims) {
                if (t < trim_kept.size()) trim_kept[t] = true;
            }
        }
    }
    if (part.faces.empty()) return out;
    for (std::size_t t = 0; t < part.trims.size(); ++t) {
        if (!trim_kept[t]) part.trims[t].edge.reset();
    }
    out.body = SharedBrep::make(std::move(part));
    return out;
}

}  // namespace body_nodes_detail

namespace {

ReadResult<BrepBodies> convert_nodes(const BrepDocument& document,
                                     std::vector<CurveRecord>* movable_pcurves) {
    BrepBodies out;
    const std::vector<bool> face_geometry = face_geometry_per_shape(document);
    ConversionWork work = conversion_work_for(document);
    PcurveTable pcurves(document.curves2d, movable_pcurves);
    // One conversion per shape and orientation, shared by every node that shows it: the body
    // is in the shape's own frame, so the node's placement does not enter it. The bodies are
    // finished once all are converted, when their borrowed parameter curves are handed out.
    struct Converted {
        BodyConversion conversion;
        std::vector<std::size_t> face_shapes;  // per face of the body
        std::optional<SharedBrep> shared;
        std::shared_ptr<const BodyMeshFaces> mesh_faces;
    };
    std::unordered_map<std::size_t, Converted> converted;
    std::vector<Converted*> conversion_order;
    std::vector<std::pair<std::size_t, const Converted*>> shown;  // (node, its body)
    std::size_t node_index = 0;
    auto decide = [&](const ShapeNode& node) {
        const std::size_t index = node_index++;
        const BrepShape& shape = document.shapes[node.shape];
        const bool triangulated =
            shape.triangulation && *shape.triangulation < document.triangulations.size();
        out.triangulated.push_back(triangulated);
        if (triangulated) return true;
        const bool body_kind = shape.kind == ShapeKind::Face || shape.kind == ShapeKind::Shell ||
                               shape.kind == ShapeKind::Solid || shape.kind == ShapeKind::CompSolid;
        if (node.inside_body || !body_kind || !face_geometry[node.shape]) return false;
        const std::size_t key = node.shape * 2 + (node.reversed ? 1 : 0);
        auto [found, added] = converted.try_emplace(key);
        if (added) {
            // Converted in place: a body is dear to move.
            Converted& entry = found->second;
            BodyRequest request;
            request.reversed = node.reversed;
            request.work = &work;
            request.face_shapes = &entry.face_shapes;
            request.pcurves = &pcurves;
            convert_brep_body(document, node.shape, request, entry.conversion);
            conversion_order.push_back(&entry);
        }
        const BodyConversion& conversion = found->second.conversion;
        if (!conversion.body) {
            if (!conversion.skipped.empty()) out.skipped.push_back({index, conversion.skipped});
            return false;
        }
        shown.emplace_back(index, &found->second);
        return true;
    };
    auto nodes = walk_shape_tree(document, decide);
    if (!nodes) return tl::unexpected(std::move(nodes.error()));
    out.nodes = std::move(*nodes);
    for (Converted* entry : conversion_order) {
        std::optional<TrimmedBrep>& body = entry->conversion.body;
        if (!body) continue;
        for (const auto& [slot, record] : entry->conversion.pcurve_fills)
            body->pcurves[slot] = pcurves.hand_out(record);
        entry->shared = SharedBrep::make(std::move(*body));
        body.reset();
        entry->mesh_faces = std::make_shared<const BodyMeshFaces>(
            body_nodes_detail::untriangulated_faces(document, *entry->shared,
                                                    std::move(entry->face_shapes)));
    }
    out.bodies.reserve(shown.size());
    for (const auto& [index, entry] : shown)
        out.bodies.push_back({index, *entry->shared, entry->mesh_faces});
    return out;
}

}  // namespace

ReadResult<BrepBodies> convert_body_nodes(const BrepDocument& document) {
    return convert_nodes(document, nullptr);
}

ReadResult<BrepBodies> convert_body_nodes_taking_pcurves(BrepDocument& document) {
    auto bodies = convert_nodes(document, &document.curves2d);
    std::vector<CurveRecord>().swap(document.curves2d);
    return bodies;
}

}  // namespace quillmont::brep_file
