#pragma once
// What a wire's conversion makes and reads: the read's parameter curves, a face's context, the
// trims of one wire and the loop they chain into.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

// The plain B-spline parameter curves of one read, each converted once, for the trims to
// borrow while the bodies are built. Once every body is converted, each placed trim is handed
// its own curve: the last of a record's uses takes it over, the others copy it. Given the
// records to move from, a record is moved out at its first use and left hollow.
class PcurveTable {
public:
    PcurveTable(const std::vector<CurveRecord>& records, std::vector<CurveRecord>* movable);

    // The curve of a record that is a B-spline, converted (a periodic one unrolled) at its
    // first use; none for every other record, which converts per use.
    const Curve* borrow(std::size_t record);
    // The record as the file has it; a B-spline already taken is rebuilt into `scratch`.
    const CurveRecord& record(std::size_t record, std::optional<CurveRecord>& scratch) const;
    // A placed trim that will be handed the record's curve.
    void count_use(std::size_t record) { ++uses_[slots_[record]]; }
    // The curve for one counted use.
    Curve hand_out(std::size_t record);

private:
    static constexpr std::size_t kNoSlot = ~std::size_t{0};
    static constexpr std::size_t kRefused = kNoSlot - 1;  // a periodic record that does not unroll
    const std::vector<CurveRecord>& records_;
    std::vector<CurveRecord>* movable_;
    std::vector<std::size_t> slots_;  // per record: its curve, kNoSlot or kRefused
    std::vector<Curve> curves_;       // never past its first reserve
    std::vector<std::size_t> uses_;   // per curve: the placed trims still to be handed it
    std::size_t last_periodic_ = kNoSlot;  // the record of the last periodic curve unrolled
};

// What the wire conversion needs of the face being built.
struct FaceContext {
    std::size_t surface_index = 0;  // parameter curves are looked up by it
    Transform surface_placement;    // the surface's location within the face's frame
    bool surface_at_identity = false;  // surface_placement holds the identity's own numbers
    const Surface* surface = nullptr;  // converted and placed, held by the face being built
    bool mirrored = false;
    ParameterMap map;                // v_scale already negated when mirrored
    bool map_is_identity = true;     // scales exactly 1 and offset exactly 0
    PcurveTable* pcurves = nullptr;  // none: every parameter curve is converted per use
};

// Edge uses converted per wire; the rest of a longer wire is left out and named in the body's
// skipped geometry. Real wires stay far below it; a wire listing one edge tens of thousands of
// times would otherwise cost work out of proportion to its few bytes per use.
inline constexpr std::size_t kMaxWireEdgeUses = std::size_t{1} << 14;

// Origin and each axis strictly within 1e-12 of the identity's (a NaN fails).
bool is_identity_transform(const Transform& t);
// Two placements within 1e-9 of each other (the origins relative to their size), measured.
bool placements_within_tolerance(const Transform& a, const Transform& b);

// Whether two placements hold the same numbers bit for bit.
inline bool same_bits(const Transform& a, const Transform& b) {
    static_assert(sizeof(Transform) == 12 * sizeof(double));
    return std::memcmp(&a, &b, sizeof(Transform)) == 0;
}

// Whether the sum of a placement's numbers is finite: false for an infinity or a NaN among
// them, and for the rare finite ones whose sum overflows. A placement of which it holds is
// within any tolerance of itself.
inline bool sum_is_finite(const Transform& t) {
    return std::isfinite(t.x.x + t.x.y + t.x.z + t.y.x + t.y.y + t.y.z + t.z.x + t.z.y + t.z.z +
                         t.origin.x + t.origin.y + t.origin.z);
}

// Two placements within 1e-9 of each other (the origins relative to their size). Most
// comparisons meet one placement twice: the same bits, their sum finite, are within the
// tolerance, and only other pairs are measured.
inline bool same_placement(const Transform& a, const Transform& b) {
    if (same_bits(a, b) && sum_is_finite(a)) return true;
    return placements_within_tolerance(a, b);
}

// One trim of a converted wire, in the frame of its face (before the face is placed).
struct WireTrim {
    // Provided, so that a trim made in its list is not first set to zeros whole: every member
    // has its own initialiser.
    WireTrim() {}

    std::optional<Curve> pcurve;              // with t0, t1 in the core curve's parameter
    std::optional<std::vector<Vec3>> points;  // in the direction of the edge
    std::optional<Curve> curve3d;
    double t0 = 0.0;
    double t1 = 0.0;
    bool reversed = false;      // walked against the edge (mirroring included)
    bool use_reversed = false;  // the wire runs against the edge, as the file has it
    // In place of `curve3d` on a polyline trim: its edge's first space curve, converted as the
    // trim is placed, where the trims of one edge placed alike share one conversion.
    bool polyline_curve = false;
    // The trim after this one in its loop's chain (an index into the loop's trims); in the
    // padding before `edge`.
    std::uint32_t next = 0;
    std::size_t edge = 0;       // the edge record
    Transform edge_placement;   // from the face to the edge's use
    // The points of the edge's start and end vertices, in the direction of the edge, and the
    // larger of their tolerances.
    std::optional<std::pair<Vec3, Vec3>> ends;
    double ends_tolerance = 0.0;
    std::pair<std::size_t, std::size_t> end_vertices{0, 0};  // their shape records
    std::pair<Transform, Transform> end_placements;           // from the face to each vertex
    // edge_placement and end_placements compose exactly with the identity (composes_exactly).
    bool placements_exact = false;

    // In place of `pcurve`: the read's shared curve of that Curve2ds record.
    const Curve* shared_pcurve = nullptr;
    std::size_t pcurve_record = 0;

    const Curve* parameter_curve() const {
        if (shared_pcurve != nullptr) return shared_pcurve;
        return pcurve ? &*pcurve : nullptr;
    }
};

// The trims stay in the wire's order, linked in chain order from `first`: moving them into
// that order would cost more than following the links.
struct WireLoop {
    std::vector<WireTrim> trims;
    LoopKind kind = LoopKind::Outer;
    std::uint32_t first = 0;  // the trim that starts the chain
};

// Calls `f` with each trim of the loop in chain order.
template <typename Loop, typename F>
void for_each_chained(Loop& loop, F&& f) {
    std::uint32_t at = loop.first;
    for (std::size_t k = 0; k < loop.trims.size(); ++k) {
        auto& trim = loop.trims[at];
        at = trim.next;
        f(trim);
    }
}

}  // namespace quillmont::brep_file
