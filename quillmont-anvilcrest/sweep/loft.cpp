#include "quillmont-anvilcrest/sweep/loft.hpp"

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/sweep/loft_sections.hpp"
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {
namespace {

// Faces a cap away from the other profile: the frame's plane, flipped when the other lies on
// its positive side.
Surface cap_plane(const Frame& own, const Frame& other) {
    if (dot(other.origin - own.origin, own.z_axis) > 0.0) {
        return Surface{Surface::Plane{Frame{own.origin, own.y_axis, own.x_axis, -own.z_axis}}};
    }
    return Surface{Surface::Plane{own}};
}

}  // namespace

KernelResult<TrimmedBrep> loft(const Profile& a, const Frame& frame_a, const Profile& b,
                               const Frame& frame_b) {
    return loft_profiles(a, frame_a, b, frame_b, true);
}

KernelResult<TrimmedBrep> loft_open(const Profile& a, const Frame& frame_a, const Profile& b,
                                    const Frame& frame_b) {
    return loft_profiles(a, frame_a, b, frame_b, false);
}

KernelResult<TrimmedBrep> loft_profiles(const Profile& a, const Frame& frame_a, const Profile& b,
                                        const Frame& frame_b, bool closed) {
    if (!a.holes.empty() || !b.holes.empty()) {
        return kernel_error(
            KernelError::DegenerateSweep{"loft: profiles with holes are not lofted yet"});
    }
    if (a.segments.empty() || b.segments.empty()) {
        return kernel_error(KernelError::DegenerateSweep{"loft: a profile has no sides"});
    }
    if (find_unevaluable_segment(a.segments, a.start) ||
        find_unevaluable_segment(b.segments, b.start)) {
        return kernel_error(KernelError::InvalidSegment{
            "loft: a free-form segment is not an evaluable NURBS curve"});
    }
    const ProfileSides sides_a = profile_sides(a, frame_a, closed);
    const ProfileSides sides_b = profile_sides(b, frame_b, closed);
    if (closed) {
        for (const Profile* p : {&a, &b}) {
            if (const auto crossing = find_profile_crossing(*p)) {
                return tl::unexpected(crossing_error("loft", *crossing));
            }
        }
    }
    if (sides_a.sides.size() != sides_b.sides.size()) {
        return kernel_error(
            KernelError::DegenerateSweep{"loft: the profiles must have the same number of sides"});
    }
    const std::vector<ProfileSide> matched =
        match_sides(sides_a.sides, sides_b.sides, sides_b.closed);
    const bool ccw = polygon_is_ccw(sample_loop(a, kSweepSteps));
    const double d = dot(frame_b.origin - frame_a.origin, frame_a.z_axis);
    const bool reversed = ccw != (d >= 0.0);

    SolidBuilder builder(kSweepWeld);
    std::vector<Vec3> cap_a;
    std::vector<Vec3> cap_b;
    for (std::size_t k = 0; k < sides_a.sides.size(); ++k) {
        ProfileSide side_a = sides_a.sides[k];
        ProfileSide side_b = matched[k];
        while (side_a.size() < side_b.size()) split_longest_bezier(side_a);
        while (side_b.size() < side_a.size()) split_longest_bezier(side_b);
        for (std::size_t i = 0; i < side_a.size(); ++i) {
            const BezierSegment& pa = side_a[i];
            const BezierSegment& pb = side_b[i];
            std::vector<Vec3> sa;
            std::vector<Vec3> sb;
            for (int j = 0; j <= 12; ++j) {
                sa.push_back(eval_rational_cubic_bezier(pa, j / 12.0));
                sb.push_back(eval_rational_cubic_bezier(pb, j / 12.0));
            }
            cap_a.insert(cap_a.end(), sa.begin(), sa.end() - 1);
            cap_b.insert(cap_b.end(), sb.begin(), sb.end() - 1);
            std::vector<Vec3> poles;
            std::vector<double> weights;
            for (int j = 0; j < 4; ++j) {
                poles.push_back(pa.poles[j]);
                poles.push_back(pb.poles[j]);
                weights.push_back(pa.weights[j]);
                weights.push_back(pb.weights[j]);
            }
            const Surface surface{
                Surface::Nurbs{nurbs_surface_new(3, 1, 4, 2, std::move(poles), std::move(weights),
                                                 {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1})}};
            const std::uint64_t ca =
                builder.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(pa)}});
            const std::uint64_t cb =
                builder.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(pb)}});
            const std::uint64_t cl1 = builder.add_curve(Curve{Curve::Line{sa.back(), sb.back()}});
            const std::uint64_t cl2 = builder.add_curve(Curve{Curve::Line{sb.front(), sa.front()}});
            ParamLoop loop;
            for (int j = 0; j <= 12; ++j) {
                loop.points.push_back(sa[j]);
                loop.params.push_back({j / 12.0, 0.0});
            }
            for (int j = 12; j >= 0; --j) {
                loop.points.push_back(sb[j]);
                loop.params.push_back({j / 12.0, 1.0});
            }
            CurveSlots slots(26);
            for (int e = 0; e < 12; ++e) slots[e] = ca;
            slots[12] = cl1;
            for (int e = 13; e < 25; ++e) slots[e] = cb;
            slots[25] = cl2;
            loop.curves = std::move(slots);
            builder.face_with_curves_and_params(surface, loop, {}, reversed);
        }
    }
    if (closed) {
        builder.add_face(cap_plane(frame_a, frame_b), cap_a, std::nullopt, {}, std::nullopt, false);
        builder.add_face(cap_plane(frame_b, frame_a), cap_b, std::nullopt, {}, std::nullopt, false);
    }
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest
