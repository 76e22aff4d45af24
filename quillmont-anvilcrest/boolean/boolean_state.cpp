/*
 * Ties one boolean's working records to its two operands and tolerances, and gives each operation
 * its word for messages.
 */
#include "quillmont-anvilcrest/boolean/boolean_state.hpp"

namespace quillmont::anvilcrest::boolean {

// Both solids are held by reference, so they must outlive the state. surfaces and face_boxes are
// built from overrides and face_triangles, which the struct must therefore declare first.
BooleanState::BooleanState(const TrimmedBrep& first_solid, const TrimmedBrep& second_solid,
                           BooleanOp operation, double tolerance, double caller_tolerance)
    : first(first_solid),
      second(second_solid),
      op(operation),
      tol(tolerance),
      caller_tol(caller_tolerance),
      surfaces{overrides, first_solid, second_solid},
      face_boxes(face_triangles),
      hand(1e-4 * tolerance) {}

std::string_view boolean_op_name(BooleanOp op) {
    switch (op) {
        case BooleanOp::Join:
            return "join";
        case BooleanOp::Cut:
            return "cut";
        case BooleanOp::Common:
            return "common";
        case BooleanOp::SplitSheet:
            return "split";
    }
    return "split";
}

}  // namespace quillmont::anvilcrest::boolean
