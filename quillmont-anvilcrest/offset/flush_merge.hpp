#pragma once
// Merging of flush faces: faces that lie on one plane, cylinder, cone, sphere or torus and share
// a stretch of boundary become one face where their joined outline comes out clean (closed
// chains, holes inside the boundary, rings only as the two ends of a cylinder or cone band),
// and vertices in the middle of a straight run that every loop through them agrees on are
// dropped. Bodies are rebuilt from the outlines through a solid builder.

#include <optional>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/offset/face_shapes.hpp"

namespace quillmont::anvilcrest::flush {

// The merged body, or none when nothing merged and nothing was dropped, or the faces could not
// be read as outlines.
std::optional<TrimmedBrep> merge_flush_groups(const TrimmedBrep& body);

// merge_flush_groups, or an unchanged deep copy of the body. Never fails.
TrimmedBrep merge_flush(const TrimmedBrep& body);

// Two loops once round the axis of a cylinder or cone frame in opposite senses, joined into one
// loop by a straight seam on a half-plane through the axis; none when they do not fit.
std::optional<OutlineLoop> join_ring_loops(const Frame& frame, const OutlineLoop& a,
                                           const OutlineLoop& b, double tol);

// The loop from point `start` round to it again (one point more than the loop), closed by a
// Straight edge.
OutlineLoop closed_loop_from(const OutlineLoop& loop, std::size_t start);

// Whether the closed polygon turns once round the frame's z axis without stalling or turning
// back, and the angle sum walked.
std::pair<bool, double> winds_once_around_axis(const Frame& frame, const std::vector<Vec3>& points);

// A body of the outlines' faces, in outline order; Existing edges take copies of the body's
// space curves (each at most once), Straight edges a Line curve each. Points weld at 1e-6 of the
// outlines' size (at least 1e-6).
TrimmedBrep rebuild_from_outlines(const TrimmedBrep& body,
                                  const std::vector<FaceOutline>& outlines);

}  // namespace quillmont::anvilcrest::flush
