#include "quillmont-brep-file/body_nodes.hpp"

#include <optional>
#include <unordered_map>

#include "quillmont-brep-file/body_conversion.hpp"

namespace quillmont::brep_file {

ReadResult<BrepBodies> convert_body_nodes(const BrepDocument& document) {
    BrepBodies out;
    const std::vector<bool> face_geometry = face_geometry_per_shape(document);
    ConversionWork work = conversion_work_for(document);
    // One conversion per shape and orientation, shared by every node that shows it: the body
    // is in the shape's own frame, so the node's placement does not enter it.
    struct Converted {
        std::optional<SharedBrep> body;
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
            BodyRequest request;
            request.reversed = node.reversed;
            request.work = &work;
            BodyConversion conversion = convert_brep_body(document, node.shape, request);
            Converted entry;
            if (conversion.body) entry.body = SharedBrep::make(std::move(*conversion.body));
            entry.skipped = std::move(conversion.skipped);
            found = converted.emplace(key, std::move(entry)).first;
        }
        if (!found->second.body) {
            if (!found->second.skipped.empty())
                out.skipped.push_back({index, found->second.skipped});
            return false;
        }
        out.bodies.push_back({index, *found->second.body});
        return true;
    };
    auto nodes = walk_shape_tree(document, decide);
    if (!nodes) return tl::unexpected(std::move(nodes.error()));
    out.nodes = std::move(*nodes);
    return out;
}

}  // namespace quillmont::brep_file
