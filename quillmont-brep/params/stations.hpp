#pragma once
// Station lists of face grids: ascending parameter values along u or v. The refinement halves
// an interval until the grid lines across it, probed at a few stations of the other direction,
// follow the surface; the builders seed lists from bounds and break values, merge in an even
// division, fill wide gaps, thin oversized grids, replicate a period and split flagged cells.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/params/mesh_caps.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont {

enum class GridDirection { U, V };

// Grid stations over a parameter box: u stations, then v stations, each ascending.
struct GridStations {
    std::vector<double> u;
    std::vector<double> v;
};

// Refinement stops at this depth and once the output list holds this many values.
inline constexpr std::uint64_t kStationRefineDepth = 15;
inline constexpr std::size_t kStationListCap = 2000;
// A station grid is thinned to about this many nodes.
inline constexpr std::uint64_t kGridNodeCap = 500000 / kMeshCapDivisor;

// Set by the builders when a cap cut the refinement short; the caller reports it.
struct StationCaps {
    bool list_cap = false;
    bool depth_cap = false;
    bool node_cap = false;
};
// The meshing diagnostic of a face whose station lists met the list or the halving cap, or
// whose cell refinement met its cap of evaluated points.
inline constexpr const char* kStationCapsCause =
    "grid stations stopped at 2,000 per list, 16 halvings or 4,000,000 refinement points";

// The four refinement tests; every comparison is strict, so a NaN distance never splits.
enum class RefineTest { Chord, Sag, Step, Turn };

struct StationRefine {
    GridDirection direction = GridDirection::U;
    RefineTest test = RefineTest::Chord;
    double max_chord = 0.0;
    double max_step = 0.0;
    double tolerance = 0.0;
    std::span<const double> probes;
    const FaceSurface* surface = nullptr;
    StationCaps* caps = nullptr;
};

// Appends the accepted midpoints of (a, b) to out, in order.
void grid_station_refine(const StationRefine& refine, double a, double b, std::uint64_t depth,
                         std::vector<double>& out);

void grid_station_refine_chord(GridDirection direction, double a, double b, double max_chord,
                               double tolerance, std::span<const double> probes,
                               const FaceSurface& surface, std::uint64_t depth,
                               std::vector<double>& out, StationCaps* caps = nullptr);
void grid_station_refine_sag(GridDirection direction, double a, double b, double tolerance,
                             std::span<const double> probes, const FaceSurface& surface,
                             std::uint64_t depth, std::vector<double>& out,
                             StationCaps* caps = nullptr);
void grid_station_refine_step(GridDirection direction, double a, double b, double max_chord,
                              double max_step, double tolerance, std::span<const double> probes,
                              const FaceSurface& surface, std::uint64_t depth,
                              std::vector<double>& out, StationCaps* caps = nullptr);
void grid_station_refine_turn(GridDirection direction, double a, double b, double max_chord,
                              double tolerance, std::span<const double> probes,
                              const FaceSurface& surface, std::uint64_t depth,
                              std::vector<double>& out, StationCaps* caps = nullptr);

// lo, the break values strictly inside, hi: ascending without repeats (total order of f64).
std::vector<double> seed_stations(double a, double b, std::span<const double> breaks);

// The seed stations of one direction refined with the turn test; max_edge ≤ 0 or NaN: no limit.
std::vector<double> build_grid_stations(GridDirection direction, double a, double b,
                                        std::span<const double> breaks, double max_edge,
                                        double tolerance, std::span<const double> probes,
                                        const FaceSurface& surface, StationCaps* caps = nullptr);

// Seven values start + k (end − start) / 6, k = 0..6.
std::vector<double> probe_stations(double start, double end);

// Stations of the box [u0, u1] × [v0, v1] that follow the surface, no grid edge beyond max_edge,
// no interval beyond a period, at least 12 intervals each way.
GridStations grid_stations(const FaceSurface& surface, double u0, double v0, double u1, double v1,
                           double tolerance, double max_edge, StationCaps* caps = nullptr);

// The values with an even division of [lo, hi] into max(count − 1, 12) intervals merged in,
// ascending, near repeats (within 1e-9 of the range) dropped.
std::vector<double> merge_stations(std::vector<double> values, double lo, double hi);

// Gaps of at least twice the mean spacing split evenly.
std::vector<double> fill_stations(std::span<const double> values, double lo, double hi);

// Both lists thinned so that the grid keeps about node_cap nodes (kGridNodeCap unless a face
// asks for fewer).
std::pair<std::vector<double>, std::vector<double>> thin_station_grid(
    std::vector<double> u, std::vector<double> v, StationCaps* caps = nullptr,
    std::uint64_t node_cap = kGridNodeCap);

// count values taken evenly by index, both ends kept, exact repeats dropped.
std::vector<double> resample_stations(std::vector<double> values, std::uint64_t count);

// A station list over one period copied by whole periods over [range_lo, range_hi].
std::vector<double> replicate_periodic_stations(std::span<const double> stations, double lo,
                                                double hi, bool closed, double range_lo,
                                                double range_hi);

// The midpoint of each flagged interval inserted, the list held at 1,999 values. An empty list,
// or fewer flags than intervals, is an internal fault.
std::vector<double> split_flagged_intervals(std::span<const double> stations,
                                            std::span<const std::uint8_t> flags);

// Saturating conversion to a signed 64-bit integer; NaN gives 0.
std::int64_t saturating_i64(double x);

}  // namespace quillmont

namespace quillmont {

// lo, the values strictly inside (lo + e, hi − e) with e = (hi − lo) × 1e-9 in their given
// order, hi.
std::vector<double> interior_stations(std::span<const double> values, double lo, double hi);

// The values of one period [lo, hi] repeated over every period that meets [from, to], sorted,
// values within 1e-9 of a period of the last kept one dropped; a copy when not periodic.
std::vector<double> periodic_stations(std::span<const double> values, double lo, double hi,
                                      bool periodic, double from, double to);

}  // namespace quillmont
