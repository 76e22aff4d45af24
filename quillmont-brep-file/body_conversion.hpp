#pragma once
// One shape of a parsed document into one B-rep body: every face reachable from it, its
// surface moved by the locations on the way down, its wires as trim loops.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

class PcurveTable;

struct PlacedFace {
    Transform placement;          // the locations on the path from the converted shape to the face
    std::size_t face = 0;         // index into BrepDocument.shapes
    bool reversed = false;        // parity of the Reversed orientations on the path
};

// Distinct (shape, placement) instances expanded in one collection; past it a shape already
// met under another placement is not expanded again.
inline constexpr std::size_t kMaxShapeInstances = std::size_t{1} << 17;

// The faces reachable from the shape, last children first. A shape reached again under the
// same placement is the same instance and is expanded once (under the first entry the stack
// pops); under another placement it is another instance, so one solid placed twice in a
// compsolid, or one face used at two places of a shell, keeps both. `reversed` is the
// orientation of the shape itself. `budget_exceeded` tells whether the instance budget or
// `max_faces` cut instances off.
std::vector<PlacedFace> collect_faces(const BrepDocument& document, std::size_t shape,
                                      bool* budget_exceeded = nullptr, bool reversed = false,
                                      std::size_t max_faces = SIZE_MAX);

// Where the faces and trims of a converted body came from in the document.
struct BodyOrigin {
    struct Face {
        std::size_t shape = 0;  // the face record
        Transform placement;    // from the converted shape down to the face
        bool reversed = false;  // path parity, before the surface's own flips
    };
    struct Trim {
        std::size_t edge = 0;       // the edge record
        bool use_reversed = false;  // the wire runs against the edge (before mirroring)
    };
    std::vector<Face> faces;  // one per body face
    std::vector<Trim> trims;  // one per body trim
};

// Placed trims that the conversions of one read may still make: instancing multiplies the
// trims of a face, so a small file could otherwise ask for unbounded work.
struct ConversionWork {
    std::size_t trims_left = 0;
};

// The budget of one read of the document: a fixed floor plus a share per shape record and per
// reference, so the work follows the file's size.
ConversionWork conversion_work_for(const BrepDocument& document);

struct BodyRequest {
    bool reversed = false;           // the shape is shown reversed
    ConversionWork* work = nullptr;  // none: a budget of its own for this body
    BodyOrigin* origin = nullptr;    // filled when given
    // Filled when given: the face record of each body face (origin's faces, without the rest).
    std::vector<std::size_t>* face_shapes = nullptr;
    // Given, the trims borrow its B-spline parameter curves: the slots named in the
    // conversion's `pcurve_fills` stay empty until the caller hands them out.
    PcurveTable* pcurves = nullptr;
};

struct BodyConversion {
    std::optional<TrimmedBrep> body;  // none when no face came out
    NameList skipped;                 // what was left out, also when no face came out
    // (slot of the body's pcurves, Curve2ds record), with a table of parameter curves.
    std::vector<std::pair<std::size_t, std::size_t>> pcurve_fills;
};

BodyConversion convert_brep_body(const BrepDocument& document, std::size_t shape,
                                 const BodyRequest& request);
// The same into `out` (emptied first), where the body is built in place: a body is dear to
// move.
void convert_brep_body(const BrepDocument& document, std::size_t shape, const BodyRequest& request,
                       BodyConversion& out);

// The body of the shape at that index, or none when no face came out.
std::optional<TrimmedBrep> convert_brep_document(const BrepDocument& document, std::size_t shape);

}  // namespace quillmont::brep_file
