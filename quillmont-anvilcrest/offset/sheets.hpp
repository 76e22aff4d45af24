#pragma once
// Sheets made of faces: a body of every face but some (the edges the left-out faces shared
// stay open), one face alone as a sheet, and a planar one-face sheet drawn from a profile
// placed by a frame.

#include <cstdint>
#include <span>
#include <string_view>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// `op` heads the messages ("drop_faces", "face_sheet", ...). Repeated indices count once.
KernelResult<TrimmedBrep> without_faces(const TrimmedBrep& body,
                                        std::span<const std::uint64_t> faces, std::string_view op);
KernelResult<TrimmedBrep> drop_faces(const TrimmedBrep& body, std::span<const std::uint64_t> faces);
KernelResult<TrimmedBrep> face_sheet(const TrimmedBrep& body, std::uint64_t face);

// The outer loop runs counter-clockwise about the frame's z axis and the holes clockwise,
// whatever the frame's handedness.
KernelResult<TrimmedBrep> face_from_profile(const Profile& profile, const Frame& frame);

struct PlacedLoop {
    std::vector<Vec3> points;
    CurveSlots curves;  // curve of the edge from each point to the next
};

// One loop (segments from start) lifted onto the frame through the builder's curve list,
// turned to run counter-clockwise in the profile's own coordinates when `ccw` is set.
PlacedLoop place_loop_on_frame(SolidBuilder& builder, const std::vector<Segment>& segments,
                               const Point2& start, const Frame& frame, bool ccw);

}  // namespace quillmont::anvilcrest
