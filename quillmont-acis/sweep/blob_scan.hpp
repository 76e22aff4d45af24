#pragma once
// The one scan over a file's records that numbers every spline blob in the order met, reads the
// forms this reader builds (B-splines, law curves, sweeps, sum and rotation surfaces), resolves
// which blob or `ref` each record names first, and counts the forms left unread.

#include "quillmont-acis/geometry/blobs.hpp"

namespace quillmont::acis {

// `law_budget` bounds the law evaluations the file's law curves and sweeps may spend together.
tl::expected<SatBlobTables, std::string> read_sat_spline_blob(const std::vector<SatRecord>& records,
                                                              std::uint64_t law_budget);

}  // namespace quillmont::acis
