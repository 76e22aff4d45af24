#pragma once
// One operation per primitive, transform and frame export: argument checks, the kernel call,
// and the result as a new solid (or frame numbers) or a message that starts with the op.

#include <array>

#include "quillmont-anvilcrest-abi/solid.hpp"

namespace quillmont::anvilcrest {

AbiResult<AbiSolid> abi_cuboid(double x, double y, double z);
AbiResult<AbiSolid> abi_wedge(double x, double y, double z, double top_x);
AbiResult<AbiSolid> abi_cylinder(double r, double h);
AbiResult<AbiSolid> abi_cone(double r, double h);
AbiResult<AbiSolid> abi_sphere(double r);
AbiResult<AbiSolid> abi_torus(double major, double minor);

AbiResult<AbiSolid> abi_place(const AbiSolid& solid, const double* frame, std::size_t count);
AbiResult<AbiSolid> abi_translate(const AbiSolid& solid, double dx, double dy, double dz);
AbiResult<AbiSolid> abi_rotate(const AbiSolid& solid, const double* axis, std::size_t count,
                               double angle);
AbiResult<AbiSolid> abi_mirror(const AbiSolid& solid, const double* frame, std::size_t count);
AbiResult<AbiSolid> abi_scaled(const AbiSolid& solid, double factor);

AbiResult<std::array<double, 12>> abi_frame_through(const double* p, const double* q,
                                                    const double* r);
AbiResult<std::array<double, 12>> abi_frame_midplane(const double* a, const double* b);
AbiResult<std::array<double, 3>> abi_slant_of_plane(const double* frame, const double* point,
                                                    const double* normal);

std::array<double, 12> frame_numbers(const Frame& f);

}  // namespace quillmont::anvilcrest
