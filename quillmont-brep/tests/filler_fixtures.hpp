#pragma once
// Hand-made filler input: rings in a surface's parameter plane (rectangles and ellipses,
// sampled evenly) and lattice stations over the outer box, the ones inside the rings, off the
// boundary and on the near side of the rim chords taken as interior points by the hand-off's
// station loop.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_grids.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::testing {

// A surface given by functions, for hand-made cases: point and normal as given, no partials,
// closed directions and domain as set. Counts the normal evaluations and keeps their points.
class FnSurface final : public FaceSurface {
public:
    std::function<Vec3(double, double)> at = [](double u, double v) { return Vec3{u, v, 0}; };
    std::function<Vec3(double, double)> normal_at = [](double, double) { return Vec3{0, 0, 1}; };
    bool plane = false;
    ClosedDirections closed{};
    SurfaceDomain span{0, 1, 0, 1};
    mutable std::vector<Point2> normals_asked;

    Vec3 point(double u, double v) const override { return at(u, v); }
    Vec3 normal(double u, double v) const override {
        normals_asked.push_back({u, v});
        return normal_at(u, v);
    }
    std::optional<SurfacePartials> partials(double, double) const override { return std::nullopt; }
    bool is_plane() const override { return plane; }
    ClosedDirections closed_directions() const override { return closed; }
    SurfaceDomain domain() const override { return span; }
    bool wants_grid() const override { return false; }
    std::pair<std::vector<double>, std::vector<double>> interior_knots() const override {
        return {};
    }
};

struct FillInput {
    std::vector<Point2> uv;
    std::vector<Vec3> world;
    std::vector<std::vector<std::uint64_t>> loops;
    FillerBox box;
    std::vector<double> us;
    std::vector<double> vs;
    std::size_t boundary = 0;
};

inline std::vector<double> evenly(double lo, double hi, std::size_t count) {
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(count - 1));
    }
    return out;
}

inline void add_ring(FillInput& in, const FaceSurface& s, const std::vector<Point2>& ring) {
    std::vector<std::uint64_t> loop;
    for (const Point2& p : ring) {
        loop.push_back(in.uv.size());
        in.uv.push_back(p);
        in.world.push_back(s.point(p.x, p.y));
    }
    in.loops.push_back(std::move(loop));
    in.boundary = in.uv.size();
}

// The rectangle's sides with nu and nv segments, counter-clockwise (clockwise for a hole).
inline std::vector<Point2> rectangle_ring(double u0, double v0, double u1, double v1,
                                          std::size_t nu, std::size_t nv, bool hole = false) {
    std::vector<Point2> r;
    for (std::size_t i = 0; i < nu; ++i) r.push_back({u0 + (u1 - u0) * double(i) / double(nu), v0});
    for (std::size_t i = 0; i < nv; ++i) r.push_back({u1, v0 + (v1 - v0) * double(i) / double(nv)});
    for (std::size_t i = 0; i < nu; ++i) r.push_back({u1 - (u1 - u0) * double(i) / double(nu), v1});
    for (std::size_t i = 0; i < nv; ++i) r.push_back({u0, v1 - (v1 - v0) * double(i) / double(nv)});
    if (hole) std::reverse(r.begin(), r.end());
    return r;
}

inline std::vector<Point2> ellipse_ring(double cu, double cv, double ru, double rv, std::size_t n,
                                        bool hole = false) {
    std::vector<Point2> r;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * kPi * double(i) / double(n) * (hole ? -1 : 1);
        r.push_back({cu + ru * std::cos(t), cv + rv * std::sin(t)});
    }
    return r;
}

inline void set_box(FillInput& in) {
    const auto& outer = in.loops.at(0);
    in.box = {in.uv[outer[0]].x, in.uv[outer[0]].y, in.uv[outer[0]].x, in.uv[outer[0]].y};
    for (const std::uint64_t i : outer) {
        in.box.umin = std::min(in.box.umin, in.uv[i].x);
        in.box.umax = std::max(in.box.umax, in.uv[i].x);
        in.box.vmin = std::min(in.box.vmin, in.uv[i].y);
        in.box.vmax = std::max(in.box.vmax, in.uv[i].y);
    }
}

// Stations over the outer box; with `interior`, the lattice points that pass the station loop
// become interior points.
inline void add_stations(FillInput& in, const FaceSurface& s, std::size_t nu, std::size_t nv,
                         double tolerance, bool interior = true) {
    set_box(in);
    in.us = evenly(in.box.umin, in.box.umax, nu);
    in.vs = evenly(in.box.vmin, in.box.vmax, nv);
    if (!interior) return;
    append_interior_stations(s, in.uv, in.world, in.loops, in.box, in.us, in.vs, tolerance, true);
}

inline std::vector<IndexTriangle> fill(const FaceSurface& s, const FillInput& in) {
    return constrained_filler(s, in.uv, in.world, in.loops, in.box, in.us, in.vs);
}

inline double mesh_area(const std::vector<Vec3>& world, const std::vector<IndexTriangle>& tris) {
    double a = 0;
    for (const auto& t : tris)
        a += 0.5 * length(cross(world[t[1]] - world[t[0]], world[t[2]] - world[t[0]]));
    return a;
}

}  // namespace quillmont::testing
