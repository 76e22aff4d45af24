// Path exports: a 2D path drawn piece by piece in its handle, ended as a profile.

#include <memory>
#include <vector>

#include "quillmont-anvilcrest-abi/path.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/profile_handle.hpp"
#include "quillmont-anvilcrest-capi/sweep_path_handle.hpp"

// Holds a 2D path on the heap while a C caller extends it, then turns it into a profile. The
// handle comes from path_begin or path_parabola, each further piece changes the path inside it
// through step, and path_end or path_end_open consumes it. A path that is never ended must go to
// path_free, and one that was ended must not. Sweep paths in 3D follow the same pattern of begin
// and extend, but none of the exports here consumes them, so they stay with the caller until
// sweep_path_free.
struct QuillmontAnvilcrestPath {
    qa::Path path;
};

namespace quillmont::anvilcrest::capi {

namespace path_exports_detail {

using PathPtr = QuillmontAnvilcrestPath*;

// Runs an operation that creates a path and moves the result into a new handle owned by the
// caller. If the operation fails, no handle is allocated and null is returned.
template <class Op>
PathPtr make_path(Op op) {
    return run_export<PathPtr>(nullptr, [&]() -> AbiResult<PathPtr> {
        auto path = op();
        if (!path) return tl::unexpected(path.error());
        return new QuillmontAnvilcrestPath{std::move(*path)};
    });
}

// Applies one operation to the path inside the handle, in place. Unlike end_path it never releases
// the handle: after a false result the caller still owns the path and must end or free it.
template <class Op>
bool step(QuillmontAnvilcrestPath* path, const char* name, Op op) {
    return run_export<bool>(false, [&]() -> AbiResult<bool> {
        if (path == nullptr) return abi_error(std::string(name) + ": null path");
        auto r = op(path->path);
        // The operation may return a result without a value, as path_nurbs_to does, so only its
        // error is looked at and success is reported as true.
        if (!r) return tl::unexpected(r.error());
        return true;
    });
}

// Takes the path over: its handle is released whatever the outcome.
template <class Op>
QuillmontAnvilcrestProfile* end_path(QuillmontAnvilcrestPath* path, const char* name, Op op) {
    return run_export<QuillmontAnvilcrestProfile*>(
        nullptr, [&]() -> AbiResult<QuillmontAnvilcrestProfile*> {
            // A null handle is refused before ownership is taken, so there is nothing to release
            // in this case.
            if (path == nullptr) return abi_error(std::string(name) + ": null path");
            // From here the handle is deleted on each way out, including an error or an exception
            // from the operation. The caller must not use or free the pointer after the call, even
            // when null comes back.
            std::unique_ptr<QuillmontAnvilcrestPath> owned(path);
            // Moves the path out of the handle; the emptied handle itself goes away when owned
            // leaves scope.
            auto profile = op(std::move(owned->path));
            if (!profile) return tl::unexpected(profile.error());
            return new_profile_handle(std::move(*profile));
        });
}

}  // namespace path_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi;
using namespace quillmont::anvilcrest::capi::path_exports_detail;

extern "C" {

// For paths that are given up before being ended. Null is harmless, because delete ignores it; a
// path already passed to path_end or path_end_open must not come here.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_path_free(QuillmontAnvilcrestPath* path) {
    delete path;
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestPath* quillmont_anvilcrest_path_begin(double x,
                                                                                  double y) {
    return make_path([&] { return qa::abi_path_begin(x, y); });
}
// A second way to start a path: it returns a new handle, unlike the parabola exports below, which
// extend an existing one.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestPath* quillmont_anvilcrest_path_parabola(
    double vx, double vy, double ax, double ay, double focal, double from, double to) {
    return make_path([&] { return qa::abi_path_parabola(vx, vy, ax, ay, focal, from, to); });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_line_to(QuillmontAnvilcrestPath* path,
                                                                double x, double y) {
    return step(path, "path_line_to", [&](qa::Path& p) { return qa::abi_path_line_to(p, x, y); });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_arc_to(QuillmontAnvilcrestPath* path,
                                                               double x, double y, double cx,
                                                               double cy, bool ccw) {
    return step(path, "path_arc_to",
                [&](qa::Path& p) { return qa::abi_path_arc_to(p, x, y, cx, cy, ccw); });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_bezier_to(QuillmontAnvilcrestPath* path,
                                                                  double c1x, double c1y,
                                                                  double c2x, double c2y, double x,
                                                                  double y) {
    return step(path, "path_bezier_to",
                [&](qa::Path& p) { return qa::abi_path_bezier_to(p, c1x, c1y, c2x, c2y, x, y); });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_conic_to(QuillmontAnvilcrestPath* path,
                                                                 double x, double y, double cx,
                                                                 double cy, double weight) {
    return step(path, "path_conic_to",
                [&](qa::Path& p) { return qa::abi_path_conic_to(p, x, y, cx, cy, weight); });
}
// Copies three caller arrays before the operation sees them: 2 * point_count doubles of points,
// point_count + 1 weights if given, and knot_count knots. With a point_count of 3 that is 6
// coordinates and 4 weights.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_nurbs_to(
    QuillmontAnvilcrestPath* path, const double* points, size_t point_count, const double* weights,
    const double* knots, size_t knot_count, uint32_t degree) {
    return step(path, "path_nurbs_to", [&](qa::Path& p) -> qa::AbiResult<void> {
        // Weights are left out of this test because they are optional, while points and knots are
        // read without a further check below.
        if (points == nullptr || knots == nullptr || point_count == 0)
            return qa::abi_error("path_nurbs_to: control points and knots are required");
        // Must come before the copies: it keeps both 2 * point_count and point_count + 1 from
        // wrapping around in size_t, which would give a wrong array end.
        if (point_count > SIZE_MAX / 2 - 1)
            return qa::abi_error("path_nurbs_to: too many control points");
        std::optional<std::vector<double>> w;
        // The array is one longer than the number of points passed in, so the caller must supply
        // that extra weight. Null leaves w without a value, which is not the same as an empty
        // list.
        if (weights != nullptr) w.emplace(weights, weights + point_count + 1);
        return qa::abi_path_nurbs_to(p, std::vector<double>(points, points + 2 * point_count), w,
                                     std::vector<double>(knots, knots + knot_count), degree);
    });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_parabola_by_focus(
    QuillmontAnvilcrestPath* path, double x, double y, double fx, double fy) {
    return step(path, "path_parabola_by_focus",
                [&](qa::Path& p) { return qa::abi_path_parabola_by_focus(p, x, y, fx, fy); });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_path_parabola_by_vertex(
    QuillmontAnvilcrestPath* path, double x, double y, double vx, double vy) {
    return step(path, "path_parabola_by_vertex",
                [&](qa::Path& p) { return qa::abi_path_parabola_by_vertex(p, x, y, vx, vy); });
}
// Consumes the handle whether or not a profile comes back. The lambda takes the path by value, so
// end_path can move it in.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_path_end(
    QuillmontAnvilcrestPath* path) {
    return end_path(path, "path_end", [](qa::Path p) { return qa::abi_path_end(std::move(p)); });
}
// Shares the ownership rule of path_end and differs only in the operation that builds the profile.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_path_end_open(
    QuillmontAnvilcrestPath* path) {
    return end_path(path, "path_end_open",
                    [](qa::Path p) { return qa::abi_path_end_open(std::move(p)); });
}

// The only export here that releases a sweep path, so each handle from sweep_path_begin needs one
// call. Null is ignored.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_sweep_path_free(
    QuillmontAnvilcrestSweepPath* path) {
    delete path;
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSweepPath* quillmont_anvilcrest_sweep_path_begin(
    double x, double y, double z) {
    return run_export<QuillmontAnvilcrestSweepPath*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestSweepPath*> {
            auto path = qa::abi_sweep_path_begin(x, y, z);
            if (!path) return tl::unexpected(path.error());
            return new QuillmontAnvilcrestSweepPath{std::move(*path)};
        });
}
// Changes the sweep path in place and leaves the handle with the caller on success and on failure.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_sweep_path_line_to(
    QuillmontAnvilcrestSweepPath* path, double x, double y, double z) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (path == nullptr) return qa::abi_error("sweep_path_line_to: null path");
        auto r = qa::abi_sweep_path_line_to(path->path, x, y, z);
        if (!r) return tl::unexpected(r.error());
        return true;
    });
}
// Follows the same steps as sweep_path_line_to; the numbers go to the operation unchecked.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_sweep_path_arc(
    QuillmontAnvilcrestSweepPath* path, double cx, double cy, double cz, double ax, double ay,
    double az, double angle) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (path == nullptr) return qa::abi_error("sweep_path_arc: null path");
        auto r = qa::abi_sweep_path_arc(path->path, cx, cy, cz, ax, ay, az, angle);
        if (!r) return tl::unexpected(r.error());
        return true;
    });
}

}  // extern "C"
