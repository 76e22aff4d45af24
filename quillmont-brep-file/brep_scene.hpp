#pragma once
// The reader entry of .brep files: bytes into a scene of one node per shape use, whose
// geometry (stored triangulations of faces, bodies of the top-most faces, shells and solids)
// is derived only when the scene asks for it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep/shared_brep.hpp"
#include "quillmont/scene/geometry_table.hpp"
#include "quillmont/scene/reader.hpp"

namespace quillmont::brep_file {

class BrepTextReader final : public FormatReader {
public:
    quillmont::ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                             const ReadOptions& options, const ReadContext* context,
                                             const FileLoader& loader) const override;
    std::string name() const override { return "OpenCASCADE BREP"; }
};

// The whole read; every failure is a parsing error.
quillmont::ReadResult import_brep_text(std::span<const std::uint8_t> bytes);

using SharedDocument = std::shared_ptr<const BrepDocument>;

// The node providers. Each works in the document's or body's own frame and then applies the
// node's placement, since the scene nodes keep the identity transform.
NodeBuilder triangulation_mesh_builder(SharedDocument document, std::size_t triangulation,
                                       const Transform& placement);
// Edges of the body's faces from the document's own 3D curves; the mesh stays empty until
// B-rep faces can be meshed (the reader reports those faces).
NodeBuilder body_edge_builder(SharedDocument document, std::size_t shape, double size,
                              const Transform& placement);
BrepSource shared_body_provider(SharedBrep body);
// The placed copy is made on the first call and shared by all later ones.
BrepSource placed_body_provider(SharedBrep body, const Transform& placement);

// The 3D edge curves of the faces under a shape as segments in the shape's own frame, each
// edge once; curves without an exact Bezier form are flattened within `tolerance`.
std::vector<BezierSegment> shape_edge_beziers(const BrepDocument& document, std::size_t shape,
                                              double tolerance);

// Control points mapped by the placement; weights unchanged.
BezierSegment transform_bezier_segment(const BezierSegment& segment, const Transform& placement);

}  // namespace quillmont::brep_file
