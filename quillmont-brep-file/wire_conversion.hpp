#pragma once
// One wire of a face into one chained loop of trims of the body being built.

#include <cstddef>
#include <optional>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/wire_trims.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

// A trim list done with, kept by the thread for the wires converted next (emptied first): a
// file of many small bodies would otherwise allocate and free one per wire. Lists past a few,
// or long ones, are left to be freed by the caller.
void keep_trim_list(std::vector<WireTrim>&& trims);
// Frees the thread's kept trim lists.
void free_kept_trim_lists();

// The loop made of the wire at shape index `wire` placed by `placement` within the face, or
// none when no trim came out. What cannot be represented is named in `skipped`.
std::optional<WireLoop> convert_wire(const BrepDocument& document, NameList& skipped,
                                     const FaceContext& face, std::size_t wire, bool wire_reversed,
                                     const Transform& placement, bool outer);

}  // namespace quillmont::brep_file
