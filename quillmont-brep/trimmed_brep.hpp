#pragma once
// The boundary-representation body: faces on surfaces, bounded by loops of trims. Geometry lives
// in five pools (parameter-space curves, point lists, space curves, surfaces, the optional box),
// topology in three record lists (trims, loops, faces) that refer to the pools and to each other
// by list index. Edges exist only as keys shared by the trims of one edge, vertices only as
// coinciding trim ends.
//
// This definition is compiled into both shared libraries, which hand bodies to each other; its
// layout is vouched for by the layout identity (layout_id.hpp). Change it only together with
// both libraries.
//
// Bodies that come from files or from the other library are untrusted: every index in them is
// read through the checked accessors below, which treat an index out of range as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/key_table.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

struct BrepBounds {
    Vec3 min;
    Vec3 max;
};

enum class LoopKind : std::uint8_t { Outer = 0, Inner = 1, Slit = 2, Unknown = 3 };

// "Outer", "Inner", "Slit", "Unknown" (and "Unknown" for a byte outside the four).
const char* to_string(LoopKind kind);

// One piece of a face boundary with up to three carriers: a curve in the face's parameter
// space (with its range t0..t1 in the edge's direction), a sampled space polyline and the exact
// space curve of its edge. `reversed`: walked from t1 to t0 and from the last point to the
// first.
struct BrepTrim {
    std::optional<std::uint64_t> pcurve;
    std::optional<std::uint64_t> point_list;
    std::optional<std::uint64_t> edge;
    std::optional<std::uint64_t> space_curve;
    double t0 = 0.0;
    double t1 = 0.0;
    std::uint8_t reversed = 0;
};

struct BrepLoop {
    std::vector<std::uint64_t> trims;  // in traversal order; the last is followed by the first
    LoopKind kind = LoopKind::Unknown;
};

struct BrepFace {
    std::optional<std::uint64_t> surface;
    std::vector<std::uint64_t> loops;
    std::uint8_t reversed = 0;  // the outside is opposite to the surface's normal
};

// Edge keys and trim indices to their facts, in the order they were added.
template <class T>
using BrepKeyMap = detail::KeyMap<T>;
using BrepKeySet = detail::KeySet;

struct TrimmedBrep {
    std::optional<BrepBounds> bounds;
    std::vector<std::optional<Curve>> pcurves;   // (u, v) in x and y, z = 0
    std::vector<std::vector<Vec3>> point_lists;  // in the direction of their edge
    std::vector<Curve> space_curves;
    std::vector<std::optional<Surface>> surfaces;
    std::vector<BrepTrim> trims;
    std::vector<BrepLoop> loops;
    std::vector<BrepFace> faces;
    std::vector<std::string> skipped_geometry;  // each kind named once
    BrepKeyMap<double> edge_tolerances;         // edge key → tolerance from the file
    BrepKeyMap<std::pair<Vec3, Vec3>> trim_ends;  // trim index → exact (start, end) as walked
    BrepKeyMap<double> trim_end_tolerances;  // trim index → larger tolerance of its two ends
    BrepKeySet marked_edges;
    std::uint8_t curves_complete = 0;
    std::uint8_t loops_oriented = 0;
};

// Every list, map and set empty, no box, both flags clear.
TrimmedBrep trimmed_brep_new();

// A deep copy that shares nothing with the body.
TrimmedBrep trimmed_brep_clone(const TrimmedBrep& body);

// Adds text to skipped_geometry unless an equal text is there.
void brep_note_skipped(TrimmedBrep& body, std::string text);

// Checked reads: an absent index, an index out of range and an empty pool entry all give null.
const BrepTrim* brep_trim(const TrimmedBrep& body, std::uint64_t index);
const BrepLoop* brep_loop(const TrimmedBrep& body, std::uint64_t index);
const BrepFace* brep_face(const TrimmedBrep& body, std::uint64_t index);
const Curve* brep_pcurve(const TrimmedBrep& body, std::optional<std::uint64_t> index);
const std::vector<Vec3>* brep_point_list(const TrimmedBrep& body,
                                         std::optional<std::uint64_t> index);
const Curve* brep_space_curve(const TrimmedBrep& body, std::optional<std::uint64_t> index);
const Surface* brep_surface(const TrimmedBrep& body, std::optional<std::uint64_t> index);
// The surface of a face, null when the face has none usable.
const Surface* brep_face_surface(const TrimmedBrep& body, const BrepFace& face);

}  // namespace quillmont
