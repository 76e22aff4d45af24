#pragma once
// Where a document's bodies are: the nodes of its shape tree, and for each top-most face,
// shell, solid or compsolid with face geometry on a path, its converted body. A face with a
// stored triangulation shows that instead and has no body; nothing below a node with geometry
// gets a body of its own. Nodes that show one shape with one orientation share one body.

#include <cstddef>
#include <string>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont-brep/shared_brep.hpp"

namespace quillmont::brep_file {

struct BodyNode {
    std::size_t node = 0;  // index into BrepBodies.nodes
    SharedBrep body;       // in the shape's own frame; nodes[node].placement places it
};

// A node that would show a body but whose faces were all left out, and why.
struct SkippedBodyNode {
    std::size_t node = 0;
    std::vector<std::string> skipped;
};

struct BrepBodies {
    std::vector<ShapeNode> nodes;
    std::vector<bool> triangulated;        // per node: shows a stored triangulation
    std::vector<BodyNode> bodies;          // in node order
    std::vector<SkippedBodyNode> skipped;  // in node order
};

ReadResult<BrepBodies> convert_body_nodes(const BrepDocument& document);

}  // namespace quillmont::brep_file
