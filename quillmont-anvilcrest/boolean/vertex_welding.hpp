#pragma once
// Loose corners of the kept pieces become shared vertex ids: one id per input mesh vertex, and
// otherwise one per cluster within the weld radius, except that an input vertex on a face
// periodic in u never joins an id used on that face on the other side of its seam. Ids found to
// be one vertex are united at the end (never two input mesh vertices).

#include "quillmont-anvilcrest/boolean/boolean_control.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/boolean/vertex_faces.hpp"

namespace quillmont::anvilcrest::boolean {

// Reads kept_pieces and piece_keys of the hand-over; fills its points, piece_loops,
// mesh_corner_sets and (through the context) vertex_faces.
void weld_piece_vertices(KeptHandOver& hand, VertexFaceContext& faces,
                         const BooleanControl& control);

// Rewrites piece_loops, vertex_faces and mesh_corner_sets to union representatives. Lists of
// united ids are joined in ascending id order, so two runs give the same lists.
void unite_merged_vertices(KeptHandOver& hand);

}  // namespace quillmont::anvilcrest::boolean
