#include "quillmont-brep-file/body_nodes.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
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
    // is in the shape's own frame, so the node's placement does not enter it. A body that
    // borrows parameter curves waits until all are converted, when they are handed out; every
    // other one is shared as soon as it is built.
    struct Pending {
        std::size_t converted = 0;  // its entry
        TrimmedBrep body;
        std::vector<std::pair<std::size_t, std::size_t>> pcurve_fills;
        std::vector<std::size_t> face_shapes;  // per face of the body
    };
    struct Converted {
        std::optional<SharedBrep> shared;  // none while pending and when no face came out
        std::shared_ptr<const BodyMeshFaces> mesh_faces;
        NameList skipped;  // kept when no face came out
        bool has_body = false;
    };
    std::vector<Converted> converted;
    // Per shape and orientation, its entry or none: two slots, small beside the record itself.
    constexpr std::uint32_t kNotConverted = ~std::uint32_t{0};
    std::vector<std::uint32_t> converted_at(2 * document.shapes.size(), kNotConverted);
    std::vector<std::unique_ptr<Pending>> pending;
    // The body under conversion, built in place (a body is dear to move) and then moved once
    // into its shared allocation or into its pending entry.
    BodyConversion conversion;
    std::vector<std::size_t> face_shapes;
    std::vector<std::pair<std::size_t, std::size_t>> shown;  // (node, its entry)
    const auto share = [&](Converted& entry, TrimmedBrep&& body, std::vector<std::size_t>&& shapes) {
        entry.shared = SharedBrep::make(std::move(body));
        entry.mesh_faces = std::make_shared<const BodyMeshFaces>(
            body_nodes_detail::untriangulated_faces(document, *entry.shared, std::move(shapes)));
    };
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
        std::uint32_t& id = converted_at[node.shape * 2 + (node.reversed ? 1 : 0)];
        if (id == kNotConverted) {
            BodyRequest request;
            request.reversed = node.reversed;
            request.work = &work;
            face_shapes.clear();
            request.face_shapes = &face_shapes;
            request.pcurves = &pcurves;
            convert_brep_body(document, node.shape, request, conversion);
            id = static_cast<std::uint32_t>(converted.size());
            Converted& entry = converted.emplace_back();
            if (!conversion.body) {
                entry.skipped = std::move(conversion.skipped);
            } else if (conversion.pcurve_fills.empty()) {
                entry.has_body = true;
                share(entry, std::move(*conversion.body), std::move(face_shapes));
            } else {
                entry.has_body = true;
                pending.push_back(std::unique_ptr<Pending>(
                    new Pending{id, std::move(*conversion.body), std::move(conversion.pcurve_fills),
                                std::move(face_shapes)}));
            }
        }
        const Converted& entry = converted[id];
        if (!entry.has_body) {
            if (!entry.skipped.empty()) out.skipped.push_back({index, entry.skipped});
            return false;
        }
        shown.emplace_back(index, id);
        return true;
    };
    auto nodes = walk_shape_tree(document, decide);
    free_kept_trim_lists();
    if (!nodes) return tl::unexpected(std::move(nodes.error()));
    out.nodes = std::move(*nodes);
    // In the order the bodies were converted, as every use of a curve was counted.
    for (const std::unique_ptr<Pending>& waiting : pending) {
        for (const auto& [slot, record] : waiting->pcurve_fills)
            waiting->body.pcurves[slot] = pcurves.hand_out(record);
        share(converted[waiting->converted], std::move(waiting->body),
              std::move(waiting->face_shapes));
    }
    out.bodies.reserve(shown.size());
    for (const auto& [index, id] : shown)
        out.bodies.push_back({index, *converted[id].shared, converted[id].mesh_faces});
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
