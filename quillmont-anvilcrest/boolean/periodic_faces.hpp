#pragma once
// Faces on closed surfaces opened along a seam, one periodic direction at a time: rings that wind
// round the period (bands) are paired and joined across a seam placed where no other ring lies,
// a band left without a partner is closed by a pole ring where the surface has a pole, and the
// seam edges get exact iso curves.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/seam_pole.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest::boolean {

using PointRing = std::vector<Vec3>;

// One ring that winds round the period: its points, its sort key (the mean other coordinate,
// later its place above the piece centre) and its laid-out parameters.
struct Band {
    PointRing ring;
    double key = 0.0;
    std::vector<Point2> params;
};

// Where the chosen seam cuts a ring edge: the crossing's parameters, the edge's two ends in ring
// order, and 0 for a seam at fixed u, 1 for one at fixed v.
struct SeamCrossing {
    double u = 0.0;
    double v = 0.0;
    Vec3 first;
    Vec3 second;
    std::uint64_t direction = 0;
};

// The periodic direction being cut (0 u, 1 v) with its period, and the other direction.
struct SeamDirection {
    int dir = 0;
    double period = 0.0;
    bool other_closed = false;
    double other_period = 0.0;
    // A surface closed without a periodic parameterisation (a spline) has its seam fixed on the
    // closing line at this value; rings that cross it there are opened along it.
    std::optional<double> closing;
};

// The other coordinate where the loop first reaches `target` in the cut direction (modulo the
// period), scanning from its first segment; none when no segment reaches it.
std::optional<double> crossing_on_loop(std::span<const Point2> params, int dir, double target,
                                       double period);

// Closes a band at the pole met walking from `start` in `direction`; adds nothing on a surface
// without a pole there.
void add_pole_cap(const Surface& surface, int dir, double period, double seam, double start,
                  double direction, std::vector<Band>& bands, std::vector<PoleHint>& hints);

// The rings with every band pair joined across the seam: unchanged rings first (input order),
// then the joined rings, then an unpaired band. Seam curves, pole hints and (when given) the
// seam's crossings of the joined rings' edges are appended.
std::vector<PointRing> open_rings_at_seam(const Surface& surface, std::vector<PointRing> rings,
                                          const SeamDirection& seam_dir,
                                          std::optional<Point2> centre,
                                          std::vector<SeamCurve>& seams,
                                          std::vector<PoleHint>& hints,
                                          std::vector<SeamCrossing>* crossings);

}  // namespace quillmont::anvilcrest::boolean
