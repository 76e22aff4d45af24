#pragma once
// The loop removal of taper closing: the offset polyline of a run of Beziers is cut where it
// crosses itself, each cut replacing the samples of one swallow-tail by the crossing point. A
// crossing that holds no backward step, or that meets the closing edge of a closed run, means
// the taper closes the profile itself before the top.

#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

// The samples first .. last (inclusive) replaced by point.
struct RunCut {
    Point2 point;
    std::size_t first = 0;
    std::size_t last = 0;
};

// restart: after each cut the search begins again over the whole polyline. incremental: the
// edges stay binned, and after a cut the search goes on from the cut, going back only as far
// as an edge the cut made anew crosses; the same cuts for a fraction of the work on long runs.
enum class LoopSearch : std::uint8_t { restart, incremental };

// points: the offset samples in the order the removal counts them; folded[k]: the step from
// point k to the next runs backwards (one flag a step: points.size() when wrap, one less when
// not). The cuts, ordered by first.
KernelResult<std::vector<RunCut>> cut_run_loops(const std::vector<Point2>& points,
                                                const std::vector<std::uint8_t>& folded, bool wrap,
                                                LoopSearch search);

}  // namespace quillmont::anvilcrest
