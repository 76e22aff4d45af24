#pragma once
// The geometry of SAT scene nodes: a wire's edges as Bezier segments, made during the read,
// and the providers that mesh, estimate, pack and hand out a lump's body on request.

#include "quillmont-acis/convert/brep.hpp"
#include "quillmont-acis/model/model.hpp"
#include "quillmont-brep/shared_brep.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::acis {

struct FaceColour {
    std::uint32_t present = 0;
    float red = 1, green = 1, blue = 1, alpha = 1;
};

// Each edge taken spends one trim of the file's budget, which wires share with the lumps.
std::vector<BezierSegment> sat_wire_segments(const SatModel& model, std::uint64_t wire,
                                             SatConversionBudget& budget);

// The largest extent of the body's trim polylines, else its characteristic size, else 1.
double lump_size(const TrimmedBrep& body);

struct LumpProviders {
    BrepSource brep;
    TriangleEstimator estimator;
    NodeBuilder builder;
    SurfaceSource patches;
};

LumpProviders make_lump_providers(SharedBrep body, std::vector<FaceColour> colours);

// Paints each present face colour onto the vertices of that face's triangles, the rest white.
void paint_face_colours(Mesh& mesh, const std::vector<std::uint32_t>& face_triangle_counts,
                        const std::vector<FaceColour>& colours);

}  // namespace quillmont::acis
