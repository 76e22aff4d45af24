#pragma once
// The reader entry of .brep files: bytes into a scene of one node per shape use, whose
// geometry (stored triangulations of faces, bodies of the top-most faces, shells and solids)
// is derived only when the scene asks for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/stored_face.hpp"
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
                                       const Transform& placement,
                                       std::string label);
// What a body node is meshed and drawn with: the reader's chord rule and edge limit, the
// body's size (edge curves are flattened at a share of it), the node's shape, and the text
// that names the node in diagnostics.
struct BodyMeshSettings {
    double tolerance = 0.0;
    double max_edge = 0.0;
    double size = 1.0;
    std::size_t shape = 0;
    std::string label;
};

// A body node's geometry in the body's own frame: the mesh of its faces that store no
// triangulation, with the edge polylines the mesher shares between faces; the edges of all its
// faces from the document's own 3D curves; and the faces the mesher could not mesh (or cut
// short), named.
struct BodyFrameBuild {
    Mesh mesh;
    std::vector<Polyline> edge_polylines;
    std::vector<BezierSegment> edge_beziers;
    std::vector<std::string> face_diagnostics;
};

BodyFrameBuild body_frame_build(const BrepDocument& document, const BodyMeshFaces* faces,
                                const BodyMeshSettings& settings);

// What the nodes that show one body at different placements share: the body-frame build, made
// once by the first node asked (the others wait for it) and kept until each of the `users`
// nodes has taken it.
class BodyMeshShare {
public:
    explicit BodyMeshShare(std::size_t users) : users_(users) {}
    std::shared_ptr<const BodyFrameBuild> take(const std::function<BodyFrameBuild()>& make);

private:
    std::mutex mutex_;
    std::size_t users_;
    std::size_t taken_ = 0;
    std::shared_ptr<const BodyFrameBuild> kept_;
};

// The body-frame build placed into the scene, its diagnostics under the node's label. Without
// a share the node builds alone.
NodeBuilder body_mesh_builder(SharedDocument document, std::shared_ptr<const BodyMeshFaces> faces,
                              std::shared_ptr<BodyMeshShare> share, const BodyMeshSettings& settings,
                              const Transform& placement);
// The triangle count that meshing those faces is expected to give.
TriangleEstimator body_triangle_estimate(std::shared_ptr<const BodyMeshFaces> faces, double tolerance,
                                         double max_edge);
// One interior isocurve per direction on every curved face, flattened at size x 1e-4.
IsocurveSource body_isocurve_source(SharedBrep body, double size, const Transform& placement);
BrepSource shared_body_provider(SharedBrep body);
// The placed copy is made on the first call and shared by all later ones.
BrepSource placed_body_provider(SharedBrep body, const Transform& placement);
// The body's faces as GPU surface patches, in the frame the body source gives them.
SurfaceSource body_surface_source(BrepSource body, double tolerance);


// The 3D edge curves of the faces under a shape as segments in the shape's own frame, each
// edge once; curves without an exact Bezier form are flattened within `tolerance`.
std::vector<BezierSegment> shape_edge_beziers(const BrepDocument& document, std::size_t shape,
                                              double tolerance);

// Control points mapped by the placement; weights unchanged.
BezierSegment transform_bezier_segment(const BezierSegment& segment, const Transform& placement);

}  // namespace quillmont::brep_file
