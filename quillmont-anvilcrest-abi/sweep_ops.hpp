#pragma once
// The operations that sweep profiles into solids and sheets: extrusions (plain, tapered,
// between slants, open), revolutions (about an axis, or about one drawn in the profile's plane),
// lofts, sweeps along a path, pipes, coils and the raising of a solid's planar faces. Each reads
// its numbers in argument order, calls one kernel sweep and names itself in every message.

#include <cstddef>
#include <vector>

#include "quillmont-anvilcrest-abi/path.hpp"
#include "quillmont-anvilcrest-abi/profile.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"

namespace quillmont::anvilcrest {

// Frames are 12 numbers, axes 6, slants 3 (height, slope along x, slope along y), in-plane axes
// 4 (two points of the profile plane); the counts are those the caller's arrays hold.
AbiResult<AbiSolid> abi_extrude(const AbiProfile& profile, const double* frame, std::size_t count,
                                double height);
AbiResult<AbiSolid> abi_extrude_open(const AbiProfile& profile, const double* frame,
                                     std::size_t count, double height);
AbiResult<AbiSolid> abi_extrude_tapered(const AbiProfile& profile, const double* frame,
                                        std::size_t count, double height, double taper);
AbiResult<AbiSolid> abi_extrude_open_tapered(const AbiProfile& profile, const double* frame,
                                             std::size_t count, double height, double taper);
AbiResult<AbiSolid> abi_extrude_between(const AbiProfile& profile, const double* frame,
                                        std::size_t count, const double* start,
                                        std::size_t start_count, const double* end,
                                        std::size_t end_count);
AbiResult<AbiSolid> abi_extrude_open_between(const AbiProfile& profile, const double* frame,
                                             std::size_t count, const double* start,
                                             std::size_t start_count, const double* end,
                                             std::size_t end_count);
AbiResult<AbiSolid> abi_revolve(const AbiProfile& profile, const double* axis, std::size_t count,
                                double angle);
AbiResult<AbiSolid> abi_revolve_open(const AbiProfile& profile, const double* axis,
                                     std::size_t count, double angle);
AbiResult<AbiSolid> abi_revolve_in_plane(const AbiProfile& profile, const double* frame,
                                         std::size_t count, const double* axis,
                                         std::size_t axis_count, double angle);
AbiResult<AbiSolid> abi_revolve_open_in_plane(const AbiProfile& profile, const double* frame,
                                              std::size_t count, const double* axis,
                                              std::size_t axis_count, double angle);
AbiResult<AbiSolid> abi_loft(const AbiProfile& a, const double* frame_a, std::size_t count_a,
                             const AbiProfile& b, const double* frame_b, std::size_t count_b);
AbiResult<AbiSolid> abi_loft_open(const AbiProfile& a, const double* frame_a, std::size_t count_a,
                                  const AbiProfile& b, const double* frame_b, std::size_t count_b);
// frames: 12 numbers a profile, in profile order.
AbiResult<AbiSolid> abi_loft_through(const std::vector<const AbiProfile*>& profiles,
                                     const double* frames, std::size_t count, bool closed);
AbiResult<AbiSolid> abi_sweep(const AbiProfile& profile, const double* frame, std::size_t count,
                              const SweepPath& path);
AbiResult<AbiSolid> abi_sweep_open(const AbiProfile& profile, const double* frame,
                                   std::size_t count, const SweepPath& path);
AbiResult<AbiSolid> abi_pipe(const SweepPath& path, double radius, double thickness);
AbiResult<AbiSolid> abi_coil(const AbiProfile& section, const double* axis, std::size_t count,
                             double pitch, double turns);
// The raised faces take the colours of the faces they lie on; the name passes on.
AbiResult<AbiSolid> abi_extrude_faces(const AbiSolid& solid, double distance);

// A slant as the C interface passes it: the plane z = s0 + s1·x + s2·y over the frame.
AbiResult<std::array<double, 3>> read_slant(const double* numbers, std::size_t count,
                                            std::string_view op);

}  // namespace quillmont::anvilcrest
