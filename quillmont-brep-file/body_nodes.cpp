#include "quillmont-brep-file/body_nodes.hpp"

#include "quillmont-brep-file/body_conversion.hpp"

namespace quillmont::brep_file {

ReadResult<BrepBodies> convert_body_nodes(const BrepDocument& document) {
    BrepBodies out;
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
        if (node.inside_body || !body_kind || !shape_has_face_geometry(document, node.shape)) {
            return false;
        }
        auto body = convert_brep_document(document, node.shape);
        if (!body) return false;
        out.bodies.push_back({index, SharedBrep::make(std::move(*body))});
        return true;
    };
    auto nodes = walk_shape_tree(document, decide);
    if (!nodes) return tl::unexpected(std::move(nodes.error()));
    out.nodes = std::move(*nodes);
    return out;
}

}  // namespace quillmont::brep_file
