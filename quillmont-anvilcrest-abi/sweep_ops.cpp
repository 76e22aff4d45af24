/*
 * Turns profiles and raw frame, axis and slant numbers into swept solids and sheets. A profile
 * sweep first passes swept_sides, then usually goes to one of the helper templates, which reads
 * the numbers, calls the given kernel lambda with typed values and wraps the outcome.
 * abi_loft_through reads its own frames because their number varies, and the pipe and the raising
 * of faces take no profile and so skip the side check. The lambdas capture by reference, which
 * works because the helpers call them before returning and keep none of them.
 */
#include "quillmont-anvilcrest-abi/sweep_ops.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest/profile/profile_check.hpp"
#include "quillmont-anvilcrest/sweep/along.hpp"
#include "quillmont-anvilcrest/sweep/coil.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/lift.hpp"
#include "quillmont-anvilcrest/sweep/loft.hpp"
#include "quillmont-anvilcrest/sweep/revolve.hpp"

namespace quillmont::anvilcrest {
namespace {

// The kernel callable runs only once the frame has been read, so a lambda can count on a parsed
// Frame. The same op goes to the reader and to solid_from_result, so errors from either stage
// carry one name.
template <class Kernel>
AbiResult<AbiSolid> framed(std::string_view op, const double* frame, std::size_t count,
                           Kernel kernel) {
    auto f = read_frame(frame, count, op);
    if (!f) return tl::unexpected(f.error());
    return solid_from_result(kernel(*f), op);
}

// Reads the frame, then the start slant, then the end slant, and stops at the first failure; that
// order decides which error is reported when several inputs are bad. The kernel gets the slants as
// height planes, start before end.
template <class Kernel>
AbiResult<AbiSolid> between(std::string_view op, const double* frame, std::size_t count,
                            const double* start, std::size_t start_count, const double* end,
                            std::size_t end_count, Kernel kernel) {
    auto f = read_frame(frame, count, op);
    if (!f) return tl::unexpected(f.error());
    auto s = read_slant(start, start_count, op);
    if (!s) return tl::unexpected(s.error());
    auto e = read_slant(end, end_count, op);
    if (!e) return tl::unexpected(e.error());
    const double s3[3] = {(*s)[0], (*s)[1], (*s)[2]};
    const double e3[3] = {(*e)[0], (*e)[1], (*e)[2]};
    return solid_from_result(kernel(*f, height_plane_from_slant(s3), height_plane_from_slant(e3)),
                             op);
}

// The counterpart of framed for sweeps placed by an axis in space: the profile gets no frame, and
// the kernel receives the parsed Axis alone.
template <class Kernel>
AbiResult<AbiSolid> axial(std::string_view op, const double* axis, std::size_t count,
                          Kernel kernel) {
    auto a = read_axis(axis, count, op);
    if (!a) return tl::unexpected(a.error());
    return solid_from_result(kernel(*a), op);
}

template <class Kernel>
AbiResult<AbiSolid> in_plane(std::string_view op, const double* frame, std::size_t count,
                             const double* axis, std::size_t axis_count, Kernel kernel) {
    auto f = read_frame(frame, count, op);
    if (!f) return tl::unexpected(f.error());
    // The count must be tested before the four elements are read below, since the caller's array
    // may be shorter. This axis lies in the profile plane, so the six numbers that read_axis takes
    // for an axis in space do not fit here.
    if (axis_count != 4) {
        return abi_error(
            fmt::format("{}: an axis in the plane is 4 numbers, got {}", op, axis_count));
    }
    return solid_from_result(kernel(*f, std::array<double, 4>{axis[0], axis[1], axis[2], axis[3]}),
                             op);
}

// The first frame is read in full before the second, so an error in the first hides one in the
// second. The kernel gets them in the same order, which callers rely on to match each frame with
// its profile.
template <class Kernel>
AbiResult<AbiSolid> two_framed(std::string_view op, const double* frame_a, std::size_t count_a,
                               const double* frame_b, std::size_t count_b, Kernel kernel) {
    auto fa = read_frame(frame_a, count_a, op);
    if (!fa) return tl::unexpected(fa.error());
    auto fb = read_frame(frame_b, count_b, op);
    if (!fb) return tl::unexpected(fb.error());
    return solid_from_result(kernel(*fa, *fb), op);
}

// Every sweep refuses a profile of more sides than it is built from, before reading the rest.
AbiResult<void> swept_sides(std::string_view op, const AbiProfile& profile) {
    // The check fails with a kernel error, which is turned into a message here so that callers can
    // hand the result on unchanged.
    if (auto ok = check_swept_sides(profile.profile, op); !ok)
        return abi_error(kernel_error_message(ok.error(), op));
    return {};
}

}  // namespace

// The count is tested first because the loop reads exactly three elements. Each must be finite, as
// NaN or infinity would give no usable plane. The slant 5, 1, 0 passes and means height 5 at x = 0
// and 7 at x = 2; four numbers are refused with a message that gives the count.
AbiResult<std::array<double, 3>> read_slant(const double* numbers, std::size_t count,
                                            std::string_view op) {
    if (count != 3) return abi_error(fmt::format("{}: a slant is 3 numbers, got {}", op, count));
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(numbers[i])) return abi_error(fmt::format("{}: not finite", op));
    }
    return std::array<double, 3>{numbers[0], numbers[1], numbers[2]};
}

// The pattern the other framed sweeps follow: the side check comes before the frame is read, so a
// profile with too many sides is reported even when the frame is bad as well.
AbiResult<AbiSolid> abi_extrude(const AbiProfile& p, const double* frame, std::size_t count,
                                double height) {
    if (auto sides = swept_sides("extrude", p); !sides) return tl::unexpected(sides.error());
    return framed("extrude", frame, count,
                  [&](const Frame& f) { return extrude(p.profile, f, height); });
}

// The open form differs from abi_extrude only in the kernel function and the name. Both name
// strings in the body must agree, or the side check and the later stages would report different
// operations.
AbiResult<AbiSolid> abi_extrude_open(const AbiProfile& p, const double* frame, std::size_t count,
                                     double height) {
    if (auto sides = swept_sides("extrude_open", p); !sides) return tl::unexpected(sides.error());
    return framed("extrude_open", frame, count,
                  [&](const Frame& f) { return extrude_open(p.profile, f, height); });
}

AbiResult<AbiSolid> abi_extrude_tapered(const AbiProfile& p, const double* frame, std::size_t count,
                                        double height, double taper) {
    if (auto sides = swept_sides("extrude_tapered", p); !sides)
        return tl::unexpected(sides.error());
    return framed("extrude_tapered", frame, count,
                  [&](const Frame& f) { return extrude_tapered(p.profile, f, height, taper); });
}

AbiResult<AbiSolid> abi_extrude_open_tapered(const AbiProfile& p, const double* frame,
                                             std::size_t count, double height, double taper) {
    if (auto sides = swept_sides("extrude_open_tapered", p); !sides)
        return tl::unexpected(sides.error());
    return framed("extrude_open_tapered", frame, count, [&](const Frame& f) {
        return extrude_open_tapered(p.profile, f, height, taper);
    });
}

// Two slants take the place of a single height, so each end of the extrusion can be tilted. Each
// slant travels with its own count, and the lambda receives them as s for the start and e for the
// end.
AbiResult<AbiSolid> abi_extrude_between(const AbiProfile& p, const double* frame, std::size_t count,
                                        const double* start, std::size_t start_count,
                                        const double* end, std::size_t end_count) {
    if (auto sides = swept_sides("extrude_between", p); !sides)
        return tl::unexpected(sides.error());
    return between("extrude_between", frame, count, start, start_count, end, end_count,
                   [&](const Frame& f, const HeightPlane& s, const HeightPlane& e) {
                       return extrude_between(p.profile, f, s, e);
                   });
}

AbiResult<AbiSolid> abi_extrude_open_between(const AbiProfile& p, const double* frame,
                                             std::size_t count, const double* start,
                                             std::size_t start_count, const double* end,
                                             std::size_t end_count) {
    if (auto sides = swept_sides("extrude_open_between", p); !sides)
        return tl::unexpected(sides.error());
    return between("extrude_open_between", frame, count, start, start_count, end, end_count,
                   [&](const Frame& f, const HeightPlane& s, const HeightPlane& e) {
                       return extrude_open_between(p.profile, f, s, e);
                   });
}

// The axis here is given in space, and no frame places the profile. When the axis is drawn in the
// profile's own plane, abi_revolve_in_plane is the form to use.
AbiResult<AbiSolid> abi_revolve(const AbiProfile& p, const double* axis, std::size_t count,
                                double angle) {
    if (auto sides = swept_sides("revolve", p); !sides) return tl::unexpected(sides.error());
    return axial("revolve", axis, count,
                 [&](const Axis& a) { return revolve(p.profile, a, angle); });
}

AbiResult<AbiSolid> abi_revolve_open(const AbiProfile& p, const double* axis, std::size_t count,
                                     double angle) {
    if (auto sides = swept_sides("revolve_open", p); !sides) return tl::unexpected(sides.error());
    return axial("revolve_open", axis, count,
                 [&](const Axis& a) { return revolve_open(p.profile, a, angle); });
}

// The frame places the profile's plane and the axis is given by two points inside that plane, so
// four numbers are enough. The frame is read first, and a wrong axis count is reported only when
// the frame is good.
AbiResult<AbiSolid> abi_revolve_in_plane(const AbiProfile& p, const double* frame,
                                         std::size_t count, const double* axis,
                                         std::size_t axis_count, double angle) {
    if (auto sides = swept_sides("revolve_in_plane", p); !sides)
        return tl::unexpected(sides.error());
    return in_plane("revolve_in_plane", frame, count, axis, axis_count,
                    [&](const Frame& f, const std::array<double, 4>& a) {
                        return revolve_in_plane(p.profile, f, a, angle);
                    });
}

AbiResult<AbiSolid> abi_revolve_open_in_plane(const AbiProfile& p, const double* frame,
                                              std::size_t count, const double* axis,
                                              std::size_t axis_count, double angle) {
    if (auto sides = swept_sides("revolve_open_in_plane", p); !sides)
        return tl::unexpected(sides.error());
    return in_plane("revolve_open_in_plane", frame, count, axis, axis_count,
                    [&](const Frame& f, const std::array<double, 4>& a) {
                        return revolve_open_in_plane(p.profile, f, a, angle);
                    });
}

AbiResult<AbiSolid> abi_loft(const AbiProfile& a, const double* frame_a, std::size_t count_a,
                             const AbiProfile& b, const double* frame_b, std::size_t count_b) {
    // Both profiles are checked before either frame is read, so a second profile with too many
    // sides is reported ahead of a bad first frame.
    for (const AbiProfile* p : {&a, &b}) {
        if (auto sides = swept_sides("loft", *p); !sides) return tl::unexpected(sides.error());
    }
    // Each profile is paired with its own frame, a with fa and b with fb; crossing them would
    // place the sections in each other's planes.
    return two_framed(
        "loft", frame_a, count_a, frame_b, count_b,
        [&](const Frame& fa, const Frame& fb) { return loft(a.profile, fa, b.profile, fb); });
}

AbiResult<AbiSolid> abi_loft_open(const AbiProfile& a, const double* frame_a, std::size_t count_a,
                                  const AbiProfile& b, const double* frame_b, std::size_t count_b) {
    for (const AbiProfile* p : {&a, &b}) {
        if (auto sides = swept_sides("loft_open", *p); !sides) return tl::unexpected(sides.error());
    }
    return two_framed(
        "loft_open", frame_a, count_a, frame_b, count_b,
        [&](const Frame& fa, const Frame& fb) { return loft_open(a.profile, fa, b.profile, fb); });
}

AbiResult<AbiSolid> abi_loft_through(const std::vector<const AbiProfile*>& profiles,
                                     const double* frames, std::size_t count, bool closed) {
    // One function serves two names, and the flag picks the one used in messages. The view points
    // at a string literal, so it stays valid for the whole call.
    const std::string_view op = closed ? "loft_through" : "loft_through_open";
    // Requires exactly twelve numbers a profile, and must come before the loop that reads them.
    // For 3 profiles, 36 passes, 35 fails because 35 / 12 is 2, and 40 fails on the remainder 4.
    // Dividing the count avoids a product that could overflow. An empty list with a count of 0
    // passes, and loft_through then receives no sections.
    if (count / 12 != profiles.size() || count % 12 != 0) {
        return abi_error(fmt::format("{}: {} frames' numbers for {} profiles -- twelve a profile",
                                     op, count, profiles.size()));
    }
    // A separate pass over the profiles, so that the side check on all of them comes before the
    // first frame is read, as in abi_loft.
    for (const AbiProfile* p : profiles) {
        if (auto sides = swept_sides(op, *p); !sides) return tl::unexpected(sides.error());
    }
    std::vector<PlacedProfile> placed;
    placed.reserve(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // Profile i owns the numbers from 12 * i to 12 * i + 11, so the third profile reads 24 to
        // 35. A failure here drops the sections gathered so far and returns without calling the
        // kernel.
        auto f = read_frame(frames + 12 * i, 12, op);
        if (!f) return tl::unexpected(f.error());
        placed.push_back({profiles[i]->profile, *f});
    }
    return solid_from_result(loft_through(placed, closed), op);
}

// The path arrives already built, so only the profile's frame is read from raw numbers. The lambda
// holds the path by reference, and the caller's object must live until the call returns.
AbiResult<AbiSolid> abi_sweep(const AbiProfile& p, const double* frame, std::size_t count,
                              const SweepPath& path) {
    if (auto sides = swept_sides("sweep", p); !sides) return tl::unexpected(sides.error());
    return framed("sweep", frame, count, [&](const Frame& f) { return sweep(p.profile, f, path); });
}

AbiResult<AbiSolid> abi_sweep_open(const AbiProfile& p, const double* frame, std::size_t count,
                                   const SweepPath& path) {
    if (auto sides = swept_sides("sweep_open", p); !sides) return tl::unexpected(sides.error());
    return framed("sweep_open", frame, count,
                  [&](const Frame& f) { return sweep_open(p.profile, f, path); });
}

// With no profile, frame or axis to read, this goes straight to the kernel, and an error can come
// only from there or from solid_from_result.
AbiResult<AbiSolid> abi_pipe(const SweepPath& path, double radius, double thickness) {
    return solid_from_result(pipe(path, radius, thickness), "pipe");
}

// Placed by an axis like the revolutions, with no frame for the section; pitch and turns pass
// through the lambda to the kernel.
AbiResult<AbiSolid> abi_coil(const AbiProfile& section, const double* axis, std::size_t count,
                             double pitch, double turns) {
    if (auto sides = swept_sides("coil", section); !sides) return tl::unexpected(sides.error());
    return axial("coil", axis, count,
                 [&](const Axis& a) { return coil(section.profile, a, pitch, turns); });
}

AbiResult<AbiSolid> abi_extrude_faces(const AbiSolid& solid, double distance) {
    // The body is dereferenced on the next line, so a solid without one is turned into an error
    // message first.
    if (!solid.body) return abi_error("extrude_faces: the solid has no body");
    auto out = solid_from_result(extrude_faces(*solid.body, distance), "extrude_faces");
    // Raising faces makes new ones, so the result does not match the input face for face. That is
    // why this uses carry_colours, as the booleans do, and not the same-faces call that the
    // transforms use.
    if (out) carry_colours(*out, {&solid});
    return out;
}

}  // namespace quillmont::anvilcrest
