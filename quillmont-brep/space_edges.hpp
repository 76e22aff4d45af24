#pragma once
// Edges in space for bodies whose trims are bounded only in parameter space: trims without
// usable points are sampled on their faces, trim ends that meet are welded onto exactly equal
// points, and every trim without a proper space curve gets one shared with its partner trims
// (a partner's curve, a line, a circle on a cylinder or cone, a fitted NURBS curve checked
// against the exact trim, or a degree-1 curve through the polyline).

#include <optional>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

// The body itself when nothing is missing, otherwise an owned copy with space edges.
class SpaceEdgeBody {
public:
    static SpaceEdgeBody borrow(const TrimmedBrep& body) { return SpaceEdgeBody(&body, std::nullopt); }
    static SpaceEdgeBody own(TrimmedBrep body) { return SpaceEdgeBody(nullptr, std::move(body)); }
    const TrimmedBrep& get() const { return owned_ ? *owned_ : *borrowed_; }
    bool is_copy() const { return owned_.has_value(); }

private:
    SpaceEdgeBody(const TrimmedBrep* borrowed, std::optional<TrimmedBrep> owned)
        : borrowed_(borrowed), owned_(std::move(owned)) {}
    const TrimmedBrep* borrowed_;
    std::optional<TrimmedBrep> owned_;
};

// Built at max(characteristic size × 1e-5, 1e-9).
SpaceEdgeBody brep_with_space_edges(const TrimmedBrep& body);

bool brep_needs_space_edges(const TrimmedBrep& body);

// The copy with space edges at the given build tolerance; the body is only read.
TrimmedBrep build_space_edges(const TrimmedBrep& body, double tolerance);

}  // namespace quillmont
