#pragma once
// The adaptive sampler of a parameter range, and Douglas–Peucker thinning of polylines and of
// (parameter, point) samples.

#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// One sample of a curve walk: the parameter and its point.
struct ParamSample {
    double t = 0.0;
    Vec3 point;

    friend constexpr bool operator==(const ParamSample&, const ParamSample&) = default;
};

// A non-owning reference to a callable t -> Vec3. The sampler calls it in a loop; holding it
// this way keeps one compiled sampler for every point function and allocates nothing.
class PointFunctionRef {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, PointFunctionRef> &&
             std::is_invocable_r_v<Vec3, const F&, double>)
        PointFunctionRef(const F& f)  // NOLINT: implicit, so lambdas pass directly
        : object_(std::addressof(f)),
          call_([](const void* o, double t) -> Vec3 { return (*static_cast<const F*>(o))(t); }) {}

    Vec3 operator()(double t) const { return call_(object_, t); }

private:
    const void* object_;
    Vec3 (*call_)(const void*, double);
};

// Samples P over [t_a, t_b]: thirteen even samples, then at most eight passes that insert a
// chord's middle sample where it deviates from the chord by more than 0.001 of the size of the
// piece, then thinning by simplify_sampled_curve. The first and last samples are at t_a, t_b.
std::vector<ParamSample> flatten_param_range(PointFunctionRef point, double t_a, double t_b);

// As above, for a point function whose derivatives may jump at `breaks` (a spline's interior
// knots, ascending; a list out of order is ignored): every chord of the result is also probed at
// the breaks inside it and halfway between them, so that a short span which turns sharply
// between the probes of a long chord is not passed over.
std::vector<ParamSample> flatten_param_range(PointFunctionRef point, double t_a, double t_b,
                                             std::span<const double> breaks);

// How near the sampler's decisions over one curve came to going the other way: the distances
// it weighed against their thresholds, and the absolute sizes it tested.
struct SamplerMargins {
    // The least gap between a distance and its threshold, per unit of how far the two move
    // when the points they are measured from move.
    double relative = std::numeric_limits<double>::infinity();
    // The least stretch taken as a chord, and the greatest taken as none (its ends too close).
    double least_chord = std::numeric_limits<double>::infinity();
    double most_non_chord = 0.0;
    double size = 0.0;   // the diagonal of the probes' box
    double reach = 0.0;  // the largest coordinate of any point evaluated
};

// flatten_param_range, also filling `margins`.
std::vector<ParamSample> flatten_param_range(PointFunctionRef point, double t_a, double t_b,
                                             SamplerMargins& margins);

// Whether flatten_param_range over Q, on the same range, takes the parameters that the run over
// P which gave `margins` took, for every Q whose points lie within `error`, in each coordinate,
// of `scale` times P's points at the same parameter. Q's samples are then those parameters
// with Q's points, without sampling Q.
bool same_choices(const SamplerMargins& margins, double scale, double error);

// One flag per point: true for the points Douglas–Peucker keeps at the tolerance (floored at
// 1e-9; a NaN tolerance works at 1e-9). The first and the last point are always kept.
std::vector<bool> polyline_keep_mask(std::span<const Vec3> points, double tolerance);

// Marks in `mask` the points strictly between `first` and `last` that Douglas–Peucker keeps at
// `tolerance` (used as given). Indices beyond the points or the mask are cut back to them. Runs
// on an explicit stack: no recursion, whatever the length of the polyline.
void douglas_peucker_mark(std::span<const Vec3> points, std::size_t first, std::size_t last,
                          double tolerance, std::vector<bool>& mask);

// The points that polyline_keep_mask keeps, in order.
std::vector<Vec3> simplify_polyline(std::span<const Vec3> points, double tolerance);

// The samples whose points polyline_keep_mask keeps, with their parameters, in order.
std::vector<ParamSample> simplify_sampled_curve(std::span<const ParamSample> samples,
                                                double tolerance);

}  // namespace quillmont
