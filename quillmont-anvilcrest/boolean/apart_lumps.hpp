#pragma once
// The lumps of one operand that lie wholly apart from the other take no part in a boolean: a join
// keeps them as they are, a cut keeps those of the first solid and a common drops them. Only the
// lumps whose boxes meet the other operand's box go through the engine, so joining many separate
// solids one call at a time costs a coarse mesh and a copy per call, not a boolean over everything
// joined so far.

#include <optional>

#include "quillmont-anvilcrest/boolean/clipping.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::boolean {

struct ApartLumps {
    // False when no lump of either operand meets the other: the result is `kept` alone.
    bool meeting = false;
    // The lumps that meet the other operand's box, one body per operand.
    TrimmedBrep first_meeting;
    TrimmedBrep second_meeting;
    // What the result takes unchanged: the join's apart lumps of both operands, the cut's of the
    // first.
    TrimmedBrep kept;
};

// Empty when the split gains nothing (every lump meets the other operand), for a split of a sheet,
// and wherever it cannot be judged cheaply and safely: an operand whose coarse mesh does not close
// goes through the engine whole, which names what is open.
std::optional<ApartLumps> split_apart_lumps(const TrimmedBrep& first, const TrimmedBrep& second,
                                            BooleanOp op, double tol);

}  // namespace quillmont::anvilcrest::boolean
