#pragma once
// Sum and rotation surfaces. Both take an approximating B-spline written inside the blob when
// there is one; otherwise a sum surface is built exactly, its profile curve carried along a
// straight line (degree 1 that way), and a rotation surface is left unread.

#include "quillmont-acis/scan/records.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::acis {

// Cursor on the form word. None when the blob is not one this reader builds; an error when a
// field of it does not read.
tl::expected<std::optional<NurbsSurface>, std::string> read_sum_surface_blob(
    SatRecordReader& reader, bool sum);

}  // namespace quillmont::acis
