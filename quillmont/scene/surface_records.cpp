/*
 * Turns trimmed surface patches into grids of sample points and derives bounding boxes from them.
 * Each patch gets a step count chosen from its surface kind. Each grid row is then cut against the
 * trimming loops, and the samples that fall inside are evaluated on the surface, along with every
 * loop point. The bounds code maps those points through a transform, boxes them, and widens the
 * box by an estimate of how far the surface bulges between samples. Samples are stored row by row
 * with u running fastest, and sampling and bounds both rely on that order.
 */
#include <algorithm>
#include <cmath>

#include "quillmont/numeric.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont {

namespace {

// NaN crossings (from loops with NaN points) sort last and count as greater than nothing.
bool record_crossing_less(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Crossings of the line v = v0 with every loop of at least three points, sorted ascending.
void record_row_crossings(const GpuSurfacePatch& patch, double v0, std::vector<double>& out) {
    out.clear();
    const auto add_loop = [&](const std::vector<Point2>& loop) {
        const std::size_t n = loop.size();
        if (n < 3) return;
        for (std::size_t k = 0; k < n; ++k) {
            // The edge runs from the previous point, wrapping at the first, so a loop closes
            // without repeating its start.
            const Point2& p = loop[k];
            const Point2& q = loop[k == 0 ? n - 1 : k - 1];
            // The half-open test counts a vertex lying on the row once and skips horizontal edges,
            // so the divisor is never zero for numeric points. For a unit square, v0 = 0 meets
            // both vertical sides, while v0 = 1 meets nothing.
            if ((v0 < p.y) != (v0 < q.y)) out.push_back(p.x + (v0 - p.y) * (q.x - p.x) / (q.y - p.y));
        }
    };
    add_loop(patch.outer);
    for (const auto& hole : patch.holes) add_loop(hole);
    if (out.size() >= 2) std::sort(out.begin(), out.end(), record_crossing_less);
}

double record_axis(const Vec3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

}  // namespace

std::pair<std::uint64_t, std::uint64_t> surface_record_steps(const Surface& surface) {
    struct Visitor {
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Plane&) const { return {1, 1}; }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Cylinder&) const { return {32, 1}; }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Cone&) const { return {32, 1}; }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Sphere&) const { return {32, 16}; }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Torus&) const { return {32, 32}; }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Nurbs& s) const {
            // Capping the count before multiplying keeps a huge value from overflowing. One pole
            // gives 4, raised to 8; 32 or more give 128.
            const auto side = [](std::uint64_t count) {
                // 4 poles' worth of samples per pole, in [8, 128]; counts come from files.
                const std::uint64_t c = count > 32 ? 32 : count;
                return std::clamp<std::uint64_t>(4 * c, 8, 128);
            };
            std::uint64_t a = side(s.surface.count_u);
            std::uint64_t b = side(s.surface.count_v);
            // Shrinks both sides by one factor towards 400 cells. 10 by 10 poles give 40 by 40 =
            // 1600, the factor is 0.5 and the result 20 by 20. The floor of 8 can leave more than
            // 400: 2 by 32 poles give 8 by 128, then 8 by 80.
            if (a * b > 400) {
                const double f = std::sqrt(400.0 / static_cast<double>(a * b));
                a = std::max<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(a) * f), 8);
                b = std::max<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(b) * f), 8);
            }
            return {a, b};
        }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Revolution& s) const {
            // The swapped flag exchanges which parameter gets the 64 steps.
            return s.swapped != 0 ? std::pair<std::uint64_t, std::uint64_t>{64, 32}
                                  : std::pair<std::uint64_t, std::uint64_t>{32, 64};
        }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Extrusion&) const { return {64, 1}; }
        std::pair<std::uint64_t, std::uint64_t> operator()(const Surface::Sum&) const { return {64, 64}; }
    };
    return std::visit(Visitor{}, surface.kind);
}

// A grid of n steps has n + 1 samples in that direction, so sample (i, j) sits at j * (u_steps +
// 1) + i. Readers recover the row count from u_steps and the size of the list.
SurfaceRecord surface_record(const GpuSurfacePatch& patch) {
    const auto [u_steps, v_steps] = surface_record_steps(patch.surface);
    SurfaceRecord record;
    record.u_steps = u_steps;
    record.samples.reserve((u_steps + 1) * (v_steps + 1));
    std::vector<double> crossings;
    for (std::uint64_t j = 0; j <= v_steps; ++j) {
        const double v = patch.v_min + (static_cast<double>(j) / static_cast<double>(v_steps)) *
                                           (patch.v_max - patch.v_min);
        record_row_crossings(patch, v, crossings);
        // The binary search below needs an ordered range, which NaN would break, so it stops at
        // the first NaN.
        const auto numbers_end =
            std::find_if(crossings.begin(), crossings.end(), [](double x) { return std::isnan(x); });
        for (std::uint64_t i = 0; i <= u_steps; ++i) {
            const double u = patch.u_min + (static_cast<double>(i) / static_cast<double>(u_steps)) *
                                               (patch.u_max - patch.u_min);
            // Even-odd rule over outer loop and holes together. With crossings 0, 0.25, 0.75 and
            // 1, u = 0.1 has three greater ones and is inside, while u = 0.5 has two and lies in
            // the hole. A crossing equal to u is not counted, so the left border is inside and the
            // right one outside.
            const auto greater = numbers_end - std::upper_bound(crossings.begin(), numbers_end, u);
            SurfaceSample sample;
            if (greater % 2 == 1) {
                sample.inside = 1;
                sample.point = surface_point(patch.surface, u, v);
            }
            record.samples.push_back(sample);
        }
    }
    record.outline.reserve(patch.outer.size());
    // Loop points are kept whether or not a sample lands inside, so a patch thinner than the grid
    // spacing still has an extent. Loops too short to give crossings contribute here too.
    for (const Point2& p : patch.outer) record.outline.push_back(surface_point(patch.surface, p.x, p.y));
    for (const auto& hole : patch.holes) {
        for (const Point2& p : hole) record.outline.push_back(surface_point(patch.surface, p.x, p.y));
    }
    return record;
}

std::optional<std::vector<SurfaceRecord>> surface_records(const std::vector<GpuSurfacePatch>& patches) {
    if (patches.empty()) return std::nullopt;
    std::vector<SurfaceRecord> out;
    out.reserve(patches.size());
    for (const GpuSurfacePatch& patch : patches) out.push_back(surface_record(patch));
    return out;
}

// Boxes the transformed inside samples and outline, then pads each side. The transform comes first
// because the bulge must be measured along the axes of the final box.
SceneBox surface_record_bounds(const SurfaceRecord& record, const Transform& t) {
    std::vector<Vec3> mapped(record.samples.size());
    SceneBox box = empty_box();
    for (std::size_t k = 0; k < record.samples.size(); ++k) {
        if (record.samples[k].inside == 0) continue;
        mapped[k] = transform_point(t, record.samples[k].point);
        box_add(box, mapped[k]);
    }
    for (const Vec3& p : record.outline) box_add(box, transform_point(t, p));
    if (box_is_empty(box)) return box;

    double lower[3] = {0.0, 0.0, 0.0};
    double upper[3] = {0.0, 0.0, 0.0};
    // Fits a parabola through three evenly spaced values whose middle one is an extreme, and keeps
    // its overshoot past the middle plus a quarter. For 0, 4, 4: k = 4, the overshoot is 16 / 32 =
    // 0.5 and the padding 0.625. Three equal values give k = 0 and are skipped, which avoids a
    // division by zero.
    const auto pad_triple = [&](std::size_t ia, std::size_t ib, std::size_t ic) {
        // Outside samples were never mapped, so their entries in mapped are not surface points.
        if (record.samples[ia].inside == 0 || record.samples[ib].inside == 0 ||
            record.samples[ic].inside == 0) {
            return;
        }
        for (int axis = 0; axis < 3; ++axis) {
            const double a = record_axis(mapped[ia], axis);
            const double b = record_axis(mapped[ib], axis);
            const double c = record_axis(mapped[ic], axis);
            if (b >= a && b >= c) {
                const double k = 2.0 * b - a - c;
                if (k > 0.0) upper[axis] = max_num(upper[axis], 1.25 * (a - c) * (a - c) / (8.0 * k));
            }
            if (b <= a && b <= c) {
                const double k = a + c - 2.0 * b;
                if (k > 0.0) lower[axis] = max_num(lower[axis], 1.25 * (a - c) * (a - c) / (8.0 * k));
            }
        }
    };
    const std::size_t cols = record.u_steps + 1;
    const std::size_t rows = cols == 0 ? 0 : record.samples.size() / cols;
    for (std::size_t j = 0; j < rows; ++j) {
        // Writing i + 1 < cols avoids unsigned underflow. A single step has two columns and no
        // triple, so planes get no padding.
        for (std::size_t i = 1; i + 1 < cols; ++i) {
            pad_triple(j * cols + i - 1, j * cols + i, j * cols + i + 1);
        }
    }
    for (std::size_t j = 1; j + 1 < rows; ++j) {
        for (std::size_t i = 0; i < cols; ++i) {
            pad_triple((j - 1) * cols + i, j * cols + i, (j + 1) * cols + i);
        }
    }
    // The largest overshoot found anywhere on the grid is applied to the whole side, even if it
    // arose away from that side.
    box.min = {box.min.x - lower[0], box.min.y - lower[1], box.min.z - lower[2]};
    box.max = {box.max.x + upper[0], box.max.y + upper[1], box.max.z + upper[2]};
    return box;
}

SceneBox surface_records_bounds(const std::vector<SurfaceRecord>& records, const Transform& t) {
    SceneBox out = empty_box();
    for (const SurfaceRecord& record : records) {
        const SceneBox b = surface_record_bounds(record, t);
        // A record with no points must not feed the corners of an empty box into the union.
        if (box_is_empty(b)) continue;
        box_add(out, b.min);
        box_add(out, b.max);
    }
    return out;
}

// Gives the same union as building all records first, but holds only one at a time. No patches
// gives nullopt, while patches without points give an empty box.
std::optional<SceneBox> surface_patches_bounds(const std::vector<GpuSurfacePatch>& patches,
                                               const Transform& t) {
    if (patches.empty()) return std::nullopt;
    SceneBox out = empty_box();
    for (const GpuSurfacePatch& patch : patches) {
        const SceneBox b = surface_record_bounds(surface_record(patch), t);
        if (box_is_empty(b)) continue;
        box_add(out, b.min);
        box_add(out, b.max);
    }
    return out;
}

}  // namespace quillmont
