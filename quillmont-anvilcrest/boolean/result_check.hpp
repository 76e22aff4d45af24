#pragma once
// The measure a boolean result is held to before it is handed back: the volume its faces
// enclose, taken on a mesh whose triangles are lifted onto their faces' exact surfaces, and
// whether that mesh closes into a shell whose every edge is run once each way when each face's
// triangles face the side the face says is outside.

#include <cstdint>
#include <optional>
#include <span>

#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::boolean {

struct EnclosedVolume {
    double volume = 0.0;
    double area = 0.0;  // of the mesh
    // Undirected edges of the welded mesh not run once each way (0: closed and oriented).
    std::uint64_t unpaired_edges = 0;
    // Faces whose mesh gave no triangles although the face has loops.
    std::uint64_t unmeshed_faces = 0;
};

// The signed volume between the flat triangle and the surface it stands for, by a degree-5 rule
// on the height of the surface over the triangle (along the triangle's normal, the side it faces
// counting positive); heights beyond `reach` (the surface found far off) count as none.
double lifted_volume(const Surface& surface, const Triangle& t, double reach);

// The body meshed at chord `chord`, each face's triangles turned to the face's outside, the
// enclosed volume with every triangle lifted onto its face's surface; without `lift` the flat
// mesh's volume, short of the faces' by up to the chord over the area.
EnclosedVolume enclosed_volume(const TrimmedBrep& body, double chord, bool lift = true);

// The volume of an operand from the boolean's own mesh of it (triangles filed by face, facing
// out), lifted onto the faces' surfaces the same way (with `lift`); the triangles' area sums
// into *area.
double operand_volume(const TrimmedBrep& body, const FaceTriangleMap& triangles, double chord,
                      double* area, bool lift = true);

// The corner of the body that lies farthest off the surface of a face it bounds: the starts of
// every trim's points, measured to the face's surface, passing over the corners of `sources`
// (the operands' own vertices, which a body read from a file may hold off its faces by its own
// tolerances). None when no other corner has a surface to measure against.
struct OffCorner {
    Vec3 at;
    std::size_t face = 0;
    double distance = 0.0;
};
std::optional<OffCorner> farthest_corner(const TrimmedBrep& body,
                                         std::span<const TrimmedBrep* const> sources = {});

}  // namespace quillmont::anvilcrest::boolean
