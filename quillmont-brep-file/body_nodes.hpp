#pragma once
// Where a document's bodies are: the nodes of its shape tree, and for each top-most face,
// shell, solid or compsolid with face geometry on a path, its converted body. A face with a
// stored triangulation fine enough for the chord tolerance of its body shows that instead and
// has no body; nothing below a node with geometry gets a body of its own. Nodes that show one shape with one orientation share one body.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont-brep/shared_brep.hpp"

namespace quillmont::brep_file {

// What a body node meshes: the body's faces that store no triangulation (those that do are
// nodes of their own and show it), with the face record each of them came from.
struct BodyMeshFaces {
    std::optional<SharedBrep> body;      // the node's body itself when no face is triangulated
    std::vector<std::size_t> face_shapes;  // per face of `body`: its face record
};

struct BodyNode {
    std::size_t node = 0;  // index into BrepBodies.nodes
    SharedBrep body;       // in the shape's own frame; nodes[node].placement places it
    // Shared by every node that shows the same body; no body when every face is triangulated.
    std::shared_ptr<const BodyMeshFaces> mesh_faces;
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
    // Top-most faces that show their stored triangulation, each with the body its surface and
    // wires give (which a save writes with the triangulation), in node order; none for a face
    // that gives no body.
    std::vector<BodyNode> stored_faces;
};

// The length a body node is meshed against, and the chord tolerance it is meshed at.
double body_mesh_size(const TrimmedBrep& body);
double body_chord_tolerance(double size);

// Which stored triangulations the faces show: every one, or (as a scene meshes its bodies)
// those that record no deflection or one within the chord tolerance of the body they lie in,
// the others' faces being meshed with the body from their surfaces.
enum class TriangulationUse { Every, WithinChordTolerance };

ReadResult<BrepBodies> convert_body_nodes(const BrepDocument& document,
                                          TriangulationUse triangulations = TriangulationUse::Every);
// The same, with the document's B-spline parameter curves moved into the bodies instead of
// copied: its Curve2ds table is left empty.
ReadResult<BrepBodies> convert_body_nodes_taking_pcurves(
    BrepDocument& document, TriangulationUse triangulations = TriangulationUse::Every);

}  // namespace quillmont::brep_file
