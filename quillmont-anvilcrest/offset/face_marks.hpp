#pragma once
// Faces marked by their geometry so they can be found again after the solid has been rebuilt
// and renumbered: a mark is the centre and normal of the face's largest mesh triangle, and a
// face is found again as the one with a facet, facing either way within about 15 degrees, that
// passes nearest the mark's point.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::flush {

struct FaceMark {
    std::uint64_t face = 0;  // in the solid that was marked
    Vec3 point;
    Vec3 normal;
};

struct Facet {
    Vec3 a;
    Vec3 b;
    Vec3 c;
    Vec3 normal;
};

// One mark per face to push, in list order; a repeated face and the later faces of a curved
// face's flush group (pushed with it) are left out.
KernelResult<std::vector<FaceMark>> face_marks(const TrimmedBrep& body,
                                               std::span<const std::uint64_t> faces);
KernelResult<std::uint64_t> find_marked_face(const FaceMark& mark, const TrimmedBrep& body);

std::vector<std::vector<Facet>> face_facets(const TrimmedBrep& body, double tolerance);
// 2e-4 of the body's size, at least 1e-9.
double mark_tolerance(const TrimmedBrep& body);

}  // namespace quillmont::anvilcrest::flush
