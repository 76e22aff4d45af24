#include "quillmont-brep-file/body_nodes.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "quillmont-brep-file/body_conversion.hpp"

namespace quillmont::brep_file {

namespace body_nodes_detail {

// The faces of a converted body that hold no stored triangulation. Edge keys of trims that
// only the left-out faces use are dropped, so the rest reads as the open body it is.
BodyMeshFaces untriangulated_faces(const BrepDocument& document, const SharedBrep& body,
                                   const BodyOrigin& origin) {
    BodyMeshFaces out;
    const TrimmedBrep& b = *body;
    std::vector<bool> keep(b.faces.size(), true);
    bool any_dropped = false;
    for (std::size_t f = 0; f < b.faces.size() && f < origin.faces.size(); ++f) {
        const BrepShape& record = document.shapes[origin.faces[f].shape];
        if (record.triangulation && *record.triangulation < document.triangulations.size()) {
            keep[f] = false;
            any_dropped = true;
        }
    }
    if (!any_dropped) {
        out.body = body;
        out.face_shapes.reserve(origin.faces.size());
        for (const BodyOrigin::Face& face : origin.faces) out.face_shapes.push_back(face.shape);
        return out;
    }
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
        out.face_shapes.push_back(origin.faces[f].shape);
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

ReadResult<BrepBodies> convert_body_nodes(const BrepDocument& document) {
    BrepBodies out;
    const std::vector<bool> face_geometry = face_geometry_per_shape(document);
    ConversionWork work = conversion_work_for(document);
    // One conversion per shape and orientation, shared by every node that shows it: the body
    // is in the shape's own frame, so the node's placement does not enter it.
    struct Converted {
        std::optional<SharedBrep> body;
        std::shared_ptr<const BodyMeshFaces> mesh_faces;
        std::vector<std::string> skipped;
    };
    std::unordered_map<std::size_t, Converted> converted;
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
        auto found = converted.find(key);
        if (found == converted.end()) {
            BodyOrigin origin;
            BodyRequest request;
            request.reversed = node.reversed;
            request.work = &work;
            request.origin = &origin;
            BodyConversion conversion = convert_brep_body(document, node.shape, request);
            Converted entry;
            if (conversion.body) {
                entry.body = SharedBrep::make(std::move(*conversion.body));
                entry.mesh_faces = std::make_shared<const BodyMeshFaces>(
                    body_nodes_detail::untriangulated_faces(document, *entry.body, origin));
            }
            entry.skipped = std::move(conversion.skipped);
            found = converted.emplace(key, std::move(entry)).first;
        }
        if (!found->second.body) {
            if (!found->second.skipped.empty())
                out.skipped.push_back({index, found->second.skipped});
            return false;
        }
        out.bodies.push_back({index, *found->second.body, found->second.mesh_faces});
        return true;
    };
    auto nodes = walk_shape_tree(document, decide);
    if (!nodes) return tl::unexpected(std::move(nodes.error()));
    out.nodes = std::move(*nodes);
    return out;
}

}  // namespace quillmont::brep_file
